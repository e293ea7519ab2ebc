#pragma once
/// Follows the text file a text source shows: resolves the reference, reads at most a capped number
/// of UTF-8 bytes, polls for changes by modification time and size, and reports every change of the
/// text (including the file's loss) to its owner.

#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace divezuz {

/// Every member runs on `queue` only; the owner reaches them through the queue.
class TextFileWatcher : public std::enable_shared_from_this<TextFileWatcher> {
public:
    using OnChange = std::function<void(const std::optional<std::string>&)>;
    struct Stamp {
        std::optional<std::int64_t> modifiedNs;
        std::int64_t size = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    /// Either "unchanged" (nullopt) or the new value (which may be no text).
    using Change = std::optional<std::optional<std::string>>;

    TextFileWatcher(std::shared_ptr<SerialQueue> queue, FileRef ref, FileResolver resolve,
                    std::chrono::nanoseconds interval, std::size_t limit, OnChange onChange);

    SerialQueue& queue() const { return *queue_; }
    std::shared_ptr<SerialQueue> sharedQueue() const { return queue_; }

    /// Polls every interval from one interval from now; nothing when already polling.
    void start();
    void stop();
    bool isPolling() const { return timer_.isActive(); }
    /// One poll, then the last reported text.
    std::optional<std::string> readNow();
    Change poll();
    /// The timer's work: a poll whose change goes to the owner.
    void tick();

    /// Reads a regular file: at most `limit` bytes cut on a character boundary, invalid UTF-8 as
    /// U+FFFD, a leading byte-order mark and trailing line breaks removed. None when it cannot be
    /// opened (or is not a regular file).
    static std::optional<std::string> readText(const std::filesystem::path& path, std::size_t limit);

private:
    Change readIfChanged(const std::filesystem::path& path);
    Change report(const std::optional<std::string>& value);

    std::shared_ptr<SerialQueue> queue_;
    FileRef ref_;
    FileResolver resolve_;
    std::chrono::nanoseconds interval_;
    std::size_t limit_;
    OnChange onChange_;
    RepeatingTimer timer_;
    std::optional<std::filesystem::path> url_;
    std::optional<Stamp> stamp_;
    /// Never reported yet, or the last value handed to the owner.
    std::optional<std::optional<std::string>> reported_;
};

} // namespace divezuz
