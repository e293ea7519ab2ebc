#pragma once
/// Why the PipeWire server could not do what we asked: not running, refused us, a shared screen that
/// ended, or failed otherwise.

#include <string>

namespace divezuz {

struct PipeWireError {
    enum class Kind {
        noDaemon,     ///< no server answers on the socket (not started, or gone)
        denied,       ///< the server refused this process (EACCES / EPERM)
        failed,       ///< anything else the server or the library reported
        sharingEnded, ///< a shared screen's stream is over: its node went, or the connection to it closed
    };
    Kind kind = Kind::failed;
    int errnum = 0;     ///< the positive errno behind it, 0 when none
    std::string detail; ///< the server's or library's own words, may be empty

    /// The text users read in a source's status.
    std::string message() const;

    /// Sorts a negative or positive errno into a kind.
    static PipeWireError fromErrno(int err, std::string detail = {});
};

} // namespace divezuz
