#include "platform/pipewire/PipeWireError.h"

#include <cerrno>
#include <cstdlib>

namespace divezuz {

std::string PipeWireError::message() const {
    switch (kind) {
    case Kind::noDaemon:
        return "The PipeWire sound server is not running";
    case Kind::denied:
        return "The PipeWire sound server refused access";
    case Kind::sharingEnded:
        return "The desktop stopped sharing the screen";
    case Kind::failed:
        break;
    }
    return detail.empty() ? std::string("PipeWire failed") : "PipeWire failed: " + detail;
}

PipeWireError PipeWireError::fromErrno(int err, std::string detail) {
    err = std::abs(err);
    Kind kind = Kind::failed;
    if (err == EACCES || err == EPERM) kind = Kind::denied;
    if (err == ENOENT || err == ECONNREFUSED || err == EPIPE || err == ECONNRESET || err == EHOSTDOWN)
        kind = Kind::noDaemon;
    return {kind, err, std::move(detail)};
}

} // namespace divezuz
