#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"

#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "VavirAzozuzOda/sources/FileAccess.h"
#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "VavirAzozuzOda/sources/MicrophoneSource.h"
#include "VavirAzozuzOda/sources/SystemAudioSource.h"
#include "platform/pipewire/PipeWireConnection.h"

namespace divezuz {

std::shared_ptr<PipeWireConnection> CaptureSourceFactory::connection() const {
    return connection_ ? connection_ : PipeWireConnection::shared();
}

std::shared_ptr<VideoSource> CaptureSourceFactory::makeVideoSource(const SourceDescriptor& descriptor) const {
    switch (descriptor.kind) {
    case SourceKind::mediaFile: {
        // Bookmarks never resolve here, so a stored bookmark does not stand in the way of the path.
        auto path = FileAccess::resolve(FileRef(descriptor.path.value_or(""), descriptor.bookmark));
        if (!path) return nullptr;
        return std::make_shared<MediaFileSource>(descriptor.id, *path);
    }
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
