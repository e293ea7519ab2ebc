#pragma once
/// Reading a small file that a scenario names without ever waiting on it: only a regular file is read
/// (a FIFO or a device is refused before any read), and never more than a limit.

#include <cstddef>
#include <expected>
#include <string>

namespace divezuz {

struct SmallFileError {
    enum class Kind {
        system,     ///< the system refused: `error` holds its errno
        notRegular, ///< a FIFO, a device, a folder
        tooLong     ///< more than the limit
    };
    Kind kind = Kind::system;
    int error = 0;
};

/// The whole file, at most `maxBytes` of it.
std::expected<std::string, SmallFileError> readSmallFile(const std::string& path, std::size_t maxBytes);

} // namespace divezuz
