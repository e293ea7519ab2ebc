#include "VavirAzozuzOda/sources/ScreenFrames.h"

#include "platform/pipewire/PipeWireVideoCapture.h"
#include "platform/screencast/ScreenCastSession.h"
#include "platform/x11/X11Capture.h"

#include <atomic>

namespace divezuz {

namespace {

class X11Frames final : public ScreenFrames {
public:
    explicit X11Frames(std::unique_ptr<X11Capture> capture) : capture_(std::move(capture)) {}

    std::expected<PixelBufferRef, std::string> nextFrame(std::chrono::milliseconds timeout) override {
        auto frame = capture_->nextFrame(timeout);
        if (!frame) return std::unexpected(frame.error().message());
        return std::move(*frame);
    }
    std::optional<int> processID() override { return capture_->processID(); }
    bool pacedBySender() const override { return false; }

private:
    std::unique_ptr<X11Capture> capture_;
};

/// The desktop's stream. The sharing can end in two ways that need not come together: the session
/// closed (the desktop's indicator, the portal gone) or the stream itself ending (window closed).
class SharedFrames final : public ScreenFrames {
public:
    SharedFrames(std::shared_ptr<ScreenCastSession> session, std::unique_ptr<PipeWireVideoCapture> capture)
        : session_(std::move(session)), capture_(std::move(capture)) {}

    std::expected<PixelBufferRef, std::string> nextFrame(std::chrono::milliseconds timeout) override {
        if (session_->isClosed()) return std::unexpected(std::string(kSharingEnded));
        auto frame = capture_->nextFrame(timeout);
        if (!frame) {
            return std::unexpected(session_->isClosed() ? std::string(kSharingEnded)
                                                        : frame.error().message());
        }
        return std::move(*frame);
    }
    // The portal does not say which program a window belongs to.
    std::optional<int> processID() override { return std::nullopt; }
    // The stream's format caps its rate at what the reader asked for.
    bool pacedBySender() const override { return true; }

private:
    static constexpr const char* kSharingEnded = "The desktop stopped sharing this content";
    std::shared_ptr<ScreenCastSession> session_;
    std::unique_ptr<PipeWireVideoCapture> capture_;
};

} // namespace

std::expected<std::unique_ptr<ScreenFrames>, std::string>
ScreenFrames::open(const ScreenCaptureTarget& target, const std::string& displayName) {
    if (const auto& session = target.portal) {
        auto remote = session->openRemote();
        if (!remote) return std::unexpected(remote.error().message());
        PipeWireVideoCapture::Options options;
        // Where the desktop draws the pointer itself it sends none to draw.
        options.drawCursor = session->cursorMode() == ScreenCastSession::CursorMode::metadata;
        auto capture = PipeWireVideoCapture::open(*remote, session->stream().node, options);
        if (!capture) return std::unexpected(capture.error().message());
        return std::make_unique<SharedFrames>(session, std::move(*capture));
    }
    auto capture = X11Capture::open(target, displayName);
    if (!capture) return std::unexpected(capture.error().message());
    return std::make_unique<X11Frames>(std::move(*capture));
}

} // namespace divezuz
