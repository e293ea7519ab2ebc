#pragma once
/// Whether this process may capture the camera, the microphones and the computer's sound, and the
/// requests for them. Linux asks the user nothing, so the requests do nothing; tests hand in their
/// own answers.

#include "VavirAzozuzOda/sources/CapturePermissions.h"

#include <memory>

namespace divezuz::sidebar {

class PermissionProvider {
public:
    virtual ~PermissionProvider() = default;

    virtual CaptureAuthorization camera() = 0;
    virtual CaptureAuthorization microphone() = 0;
    virtual void requestCamera() {}
    virtual void requestMicrophone() {}
    /// Whether the sound server serves this process (desktop and application audio).
    virtual bool soundCapture() = 0;
    virtual void requestSoundCapture() {}

    /// The machine's own answers.
    static std::shared_ptr<PermissionProvider> system();
};

} // namespace divezuz::sidebar
