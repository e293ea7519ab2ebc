#pragma once
/// The video source of a styled text, or of a text file's contents, shown as a still picture or as a
/// ticker scrolling through a fixed-width window. All text work happens on the source's own render
/// queue; render threads only compose the cached pictures for the requested time.

#include "VavirAzozuzOda/model/TextStyle.h"
#include "VavirAzozuzOda/sources/LiveUpdatableSource.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace divezuz {

class TextSource final : public VideoSource, public LiveUpdatableSource {
public:
    static constexpr std::size_t fileByteLimit = 65'536;
    static constexpr const char* missingFileText = "File not found";
    static constexpr std::chrono::seconds pollInterval{1};
    /// Longer texts are rendered in the background; shorter ones before construction returns.
    static constexpr std::size_t synchronousRenderLimit = 2000;

    TextSource(const Uuid& id, TextStyle style, double scale, FileResolver resolve);
    ~TextSource() override;

    Uuid id() const override;
    Size nativeSize() const override;
    std::optional<Image> image(const SourceTime& time) const override;
    /// Resume file polling.
    void start() override;
    /// Pause file polling; the picture stays.
    void stop() override;
    /// Ignored when the descriptor carries no text style.
    void update(const SourceDescriptor& descriptor) override;
    void update(const TextStyle& style);

    double scale() const;
    /// What is shown: the style's text, or its file's text ("File not found" when it has none).
    std::string currentText() const;
    /// Whether a file watcher is polling now.
    bool isPollingFile() const;
    /// Runs one file poll on the watcher's queue now, as the poll timer would, then waits for the
    /// render it may cause. For tests, which must not wait on real time.
    void pollFileNow();
    /// Waits until every render requested so far has finished.
    void waitForRender() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace divezuz
