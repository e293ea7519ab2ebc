#pragma once
/// A web page as a layer and an audio input: the page is rendered off screen on the main thread,
/// its newest picture waits in the frame store for the compositor, and its sound reaches the mixer
/// through the page-audio capture. Takes changed settings in place.

#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/browser/BrowserAudioCapture.h"
#include "VavirAzozuzOda/browser/BrowserFrameStore.h"
#include "VavirAzozuzOda/browser/BrowserHostStyle.h"
#include "VavirAzozuzOda/browser/BrowserRenderer.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "VavirAzozuzOda/sources/LiveUpdatableSource.h"
#include "VavirAzozuzOda/sources/SourceProblemReporter.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/web/PageViewFactory.h"

#include <memory>

namespace divezuz {

class BrowserSource final : public VideoSource,
                            public AudioSource,
                            public LiveUpdatableSource,
                            public SourceProblemReporter,
                            public std::enable_shared_from_this<BrowserSource> {
public:
    /// Seconds between a batch's arrival from the page and its playback.
    static constexpr double kAudioAllowance = 0.06;

    /// Settings are clamped on the way in.
    static std::shared_ptr<BrowserSource> make(const Uuid& id, const BrowserSettings& settings,
                                               BrowserHostStyle style,
                                               std::shared_ptr<PageViewFactory> pages);
    /// Hands a renderer that is still there (the owner did not stop the source) to the main
    /// thread to end.
    ~BrowserSource() override;

    Uuid id() const override { return id_; }
    Size nativeSize() const override;
    std::optional<Image> image(const SourceTime& time) const override;
    /// The page's last load, snapshot or process failure, until a load commits again.
    std::optional<std::string> problem() const override;
    /// Once; the second start (the engine starts it as video and as audio) and any start after
    /// `stop` do nothing.
    void start() override;
    /// For good.
    void stop() override;
    void update(const SourceDescriptor& descriptor) override;
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;
    std::int64_t lateFrames() const override { return audio_->lateFrames(); }

    BrowserHostStyle style() const { return style_; }
    BrowserSettings settings() const;
    const std::shared_ptr<BrowserFrameStore>& store() const { return store_; }
    const std::shared_ptr<BrowserAudioCapture>& audio() const { return audio_; }
    /// Main thread only: the renderer while the page is up.
    std::shared_ptr<BrowserRenderer> renderer() const { return host_->renderer; }

private:
    BrowserSource(const Uuid& id, const BrowserSettings& settings, BrowserHostStyle style,
                  std::shared_ptr<PageViewFactory> pages);

    /// The renderer lives and ends on the main thread; the source reaches it only through posts.
    struct Host {
        std::shared_ptr<BrowserRenderer> renderer;
    };
    void runOnMain(std::move_only_function<void()> work);
    void makeRenderer(BrowserSettings settings);

    const Uuid id_;
    const BrowserHostStyle style_;
    const std::shared_ptr<PageViewFactory> pages_;
    const std::shared_ptr<BrowserAudioCapture> audio_;
    const std::shared_ptr<Host> host_;
    std::shared_ptr<BrowserFrameStore> store_;

    mutable Mutex lifeMutex_;
    BrowserSettings settings_ GUARDED_BY(lifeMutex_);
    bool started_ GUARDED_BY(lifeMutex_) = false;
    bool stopped_ GUARDED_BY(lifeMutex_) = false;
};

} // namespace divezuz
