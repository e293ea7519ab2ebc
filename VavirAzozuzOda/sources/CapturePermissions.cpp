/*
 * Answers whether cameras and microphones may be used and lists those on offer, by asking V4L2 and
 * PipeWire on each call. Nothing is cached here, so an answer holds for the moment of the call.
 * The overloads without arguments pass the process-wide connection or camera access to those that
 * do the work.
 */
#include "VavirAzozuzOda/sources/CapturePermissions.h"

#include "platform/pipewire/PipeWireConnection.h"
#include "platform/v4l2/V4L2Camera.h"

namespace divezuz {

std::string_view toString(CaptureAuthorization value) {
    switch (value) {
    case CaptureAuthorization::authorized:
        return "authorized";
    case CaptureAuthorization::denied:
        return "denied";
    case CaptureAuthorization::notDetermined:
        return "notDetermined";
    case CaptureAuthorization::restricted:
        return "restricted";
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return "notDetermined";
}

// Compares with the output of toString(), so both directions share one spelling. The match is
// exact and case-sensitive: "denied" is found, "Denied" gives none. A new enumerator must be added
// to this list too.
std::optional<CaptureAuthorization> captureAuthorizationFromString(std::string_view text) {
    for (auto v : {CaptureAuthorization::authorized, CaptureAuthorization::denied,
                   CaptureAuthorization::notDetermined, CaptureAuthorization::restricted})
        if (toString(v) == text) return v;
    return std::nullopt;
}

CaptureAuthorization CapturePermissions::microphone(PipeWireConnection& connection) {
    const auto status = connection.status();
    // Any other error, such as a server that is not running, counts as authorized.
    if (!status && status.error().kind == PipeWireError::Kind::denied) return CaptureAuthorization::denied;
    return CaptureAuthorization::authorized;
}

CaptureAuthorization CapturePermissions::microphone() {
    return microphone(*PipeWireConnection::shared());
}

bool CapturePermissions::requestMicrophone() {
    return microphone() == CaptureAuthorization::authorized;
}

std::vector<CaptureDeviceInfo> CaptureDevices::microphones(PipeWireConnection& connection) {
    std::vector<CaptureDeviceInfo> out;
    // When the sync fails the list is empty, which a caller cannot tell from having no
    // microphones.
    if (!connection.sync()) return out;
    for (const auto& node : connection.nodes())
        if (isMicrophoneClass(node.mediaClass) && !node.name.empty())
            out.push_back(
                {node.name, node.description.empty() ? node.name : node.description, node.mediaClass});
    return out;
}

bool CaptureDevices::isMicrophoneClass(std::string_view mediaClass) {
    // Whole strings are compared, so "Audio/Sink" or a longer class that merely begins with
    // "Audio/Source" is refused.
    return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual";
}

std::vector<CaptureDeviceInfo> CaptureDevices::microphones() {
    return microphones(*PipeWireConnection::shared());
}

CaptureAuthorization CapturePermissions::camera(V4L2Io& io) {
    // One node that does not refuse is enough for authorized.
    return V4L2Camera::everyNodeRefuses(io) ? CaptureAuthorization::denied : CaptureAuthorization::authorized;
}

CaptureAuthorization CapturePermissions::camera() {
    return camera(*V4L2Io::system());
}

bool CapturePermissions::requestCamera() {
    return camera() == CaptureAuthorization::authorized;
}

std::vector<CaptureDeviceInfo> CaptureDevices::cameras(V4L2Io& io) {
    std::vector<CaptureDeviceInfo> out;
    // Keeps the order of V4L2Camera::list(), whose first entry CameraSource takes when no device
    // matches.
    for (const auto& c : V4L2Camera::list(io))
        out.push_back({c.id, c.name, c.driver});
    return out;
}

std::vector<CaptureDeviceInfo> CaptureDevices::cameras() {
    return cameras(*V4L2Io::system());
}

} // namespace divezuz
