/*
 * Gives nothingToDo its fixed text, while the other kinds show their stored detail.
 */
#include "VavirAzozuzOda/session/SessionError.h"

namespace divezuz {

std::string SessionError::message() const {
    if (kind == Kind::nothingToDo) return "No destination or recording is enabled.";
    return detail;
}

} // namespace divezuz
