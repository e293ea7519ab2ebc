#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"

#include "VavirAzozuzOda/companion/ZadudaSource.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "VavirAzozuzOda/sources/CameraSource.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "VavirAzozuzOda/sources/FileAccess.h"
#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "VavirAzozuzOda/sources/MicrophoneSource.h"
#include "VavirAzozuzOda/sources/ScreenFilterRegistry.h"
#include "VavirAzozuzOda/sources/ScreenSource.h"
#include "VavirAzozuzOda/sources/ScreenTargetRecall.h"
#include "VavirAzozuzOda/sources/SystemAudioSource.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/screencast/ScreenCastPortal.h"
#include "platform/v4l2/V4L2Io.h"

namespace divezuz {

std::shared_ptr<PipeWireConnection> CaptureSourceFactory::connection() const {
    return connection_ ? connection_ : PipeWireConnection::shared();
}

std::shared_ptr<VideoSource> CaptureSourceFactory::makeVideoSource(const SourceDescriptor& descriptor) const {
    switch (descriptor.kind) {
    case SourceKind::camera: {
        auto io = cameras_ ? cameras_ : V4L2Io::system();
        if (CapturePermissions::camera(*io) != CaptureAuthorization::authorized) return nullptr;
        return std::make_shared<CameraSource>(descriptor.id, descriptor.deviceID, false, io);
    }
    case SourceKind::mediaFile: {
        // Bookmarks never resolve here, so a stored bookmark does not stand in the way of the path.
        auto path = FileAccess::resolve(FileRef(descriptor.path.value_or(""), descriptor.bookmark));
        if (!path) return nullptr;
        return std::make_shared<MediaFileSource>(descriptor.id, *path);
    }
    case SourceKind::screen:
    case SourceKind::window:
    case SourceKind::application: {
        auto target = ScreenFilterRegistry::shared().filter(descriptor.id);
        // Picked in an earlier run: the same monitor, window or application, if it is still there. The
        // desktop's picker keeps no choice across starts, and the X server of a Wayland session holds
        // only its X11 clients: there the user chooses again.
        if (!target) {
            if (isWaylandSession()) return nullptr;
            if (auto content = X11ShareableContent::read()) target = findTargetAgain(descriptor, *content);
            if (!target) return nullptr;
            ScreenFilterRegistry::shared().store(*target, descriptor.id);
        }
        // A window or application brings its own sound unless the user said otherwise; a display does not.
        const bool audio = descriptor.captureAudio.value_or(descriptor.kind != SourceKind::screen);
        return std::make_shared<ScreenSource>(descriptor.id, *target, audio);
    }
    case SourceKind::zaduda: {
        // The phone may expect the name its macOS counterpart greets it with.
        auto version = BundleInfo::main().string("version");
        if (!version || version->empty() || version->front() == '$') version = "1.0";
        return std::make_shared<ZadudaSource>(
            descriptor.id, ZadudaSource::Target::service(descriptor.deviceID.value_or(descriptor.name)),
            "rurezov-macos", *version);
    }
    case SourceKind::browser:
        if (!pages_) return nullptr;
        // Without settings of its own: the blank address at 1280 × 720 and 30 frames per second.
        return BrowserSource::make(descriptor.id,
                                   descriptor.browser.value_or(BrowserSettings("https://", 1280, 720, 30)),
                                   BrowserHostStyle::cornerPixel, pages_);
    default:
        return nullptr;
    }
}

std::shared_ptr<AudioSource> CaptureSourceFactory::makeAudioSource(const SourceDescriptor& descriptor) const {
    switch (descriptor.kind) {
    case SourceKind::systemAudio:
        return SystemAudioSource::make(descriptor.id, SystemAudioSource::Target::system(), retryQueue_,
                                       connection());
    case SourceKind::appAudio:
        if (!descriptor.bundleID) return nullptr;
        return SystemAudioSource::make(
            descriptor.id, SystemAudioSource::Target::application(*descriptor.bundleID, descriptor.name),
            retryQueue_, connection());
    case SourceKind::microphone: {
        auto c = connection();
        if (CapturePermissions::microphone(*c) != CaptureAuthorization::authorized) return nullptr;
        return std::make_shared<MicrophoneSource>(descriptor.id, descriptor.deviceID, c);
    }
    default:
        return nullptr;
    }
}

} // namespace divezuz
