#pragma once
/// Why the desktop's screen-sharing picker gave no session: the user cancelled it, or it could not run.

#include <string>

namespace divezuz {

struct ScreenCastError {
    enum class Kind {
        cancelled, ///< the user closed the desktop's picker without choosing
        failed,    ///< no portal, no screen sharing in it, an error or no answer
    };
    Kind kind = Kind::failed;
    std::string detail; ///< what went wrong, for the log and the message

    /// English a user reads: what happened and what to do.
    std::string message() const;
};

} // namespace divezuz
