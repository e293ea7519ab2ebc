/*
 * Answers capture permission questions by asking the platform classes afresh on each call, with
 * nothing cached. The request methods stay the inherited ones, which do nothing, and system()
 * hands out a new shared instance per call.
 */
#include "app/sidebar/PermissionProvider.h"

#include "VavirAzozuzOda/sources/SystemAudioSource.h"

namespace divezuz::sidebar {

namespace {

class SystemPermissions final : public PermissionProvider {
public:
    CaptureAuthorization camera() override { return CapturePermissions::camera(); }
    CaptureAuthorization microphone() override { return CapturePermissions::microphone(); }
    bool soundCapture() override { return SystemAudioSource::hasPermission(); }
};

} // namespace

std::shared_ptr<PermissionProvider> PermissionProvider::system() {
    return std::make_shared<SystemPermissions>();
}

} // namespace divezuz::sidebar
