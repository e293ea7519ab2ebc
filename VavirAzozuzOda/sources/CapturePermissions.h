#pragma once
/// Whether we may capture, and which capture devices there are. Linux asks nobody: the sound server
/// either serves this process or refuses it, and camera nodes either open or refuse this user.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class PipeWireConnection;
class V4L2Io;

enum class CaptureAuthorization { authorized, denied, notDetermined, restricted };

std::string_view toString(CaptureAuthorization value);
std::optional<CaptureAuthorization> captureAuthorizationFromString(std::string_view text);

/// One device offered to the user.
struct CaptureDeviceInfo {
    std::string id;   ///< stored as the source's device identifier
    std::string name; ///< what users read
    std::string kind; ///< the device's class
    bool operator==(const CaptureDeviceInfo&) const = default;
};

struct CapturePermissions {
    /// `denied` only when every camera node refuses this user; no camera at all is not a refusal.
    static CaptureAuthorization camera(V4L2Io& io);
    static CaptureAuthorization camera();
    /// Nothing to ask on Linux: answers at once whether the camera is authorized.
    static bool requestCamera();
    /// `denied` only when the sound server refuses this process; a server that is not running is
    /// not a refusal (sources wait for it).
    static CaptureAuthorization microphone(PipeWireConnection& connection);
    static CaptureAuthorization microphone();
    /// Nothing to ask on Linux: answers at once whether the microphone is authorized.
    static bool requestMicrophone();
};

struct CaptureDevices {
    /// Capture nodes that stream video: id = by-id link (else the node), name = the card, kind = the driver.
    static std::vector<CaptureDeviceInfo> cameras(V4L2Io& io);
    static std::vector<CaptureDeviceInfo> cameras();
    /// The sound server's sources (microphones and virtual inputs), in its order.
    static std::vector<CaptureDeviceInfo> microphones(PipeWireConnection& connection);
    static std::vector<CaptureDeviceInfo> microphones();
    /// Whether a node of this media class is a microphone: a device's "Audio/Source" and the
    /// "Audio/Source/Virtual" of loopbacks and processed microphones.
    static bool isMicrophoneClass(std::string_view mediaClass);
};

} // namespace divezuz
