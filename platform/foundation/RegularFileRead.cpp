#include "platform/foundation/RegularFileRead.h"

#include "platform/foundation/RegularFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace divezuz {

std::string FileReadError::message() const {
    switch (kind) {
    case Kind::missing:
        return std::strerror(code ? code : ENOENT);
    case Kind::notRegular:
        return code == EISDIR ? "it is a folder, not a file" : "it is not a regular file";
    case Kind::tooLarge:
        if (limit >= (1u << 20) && limit % (1u << 20) == 0)
            return fmt::format("it is larger than {} MiB", limit >> 20);
        if (limit >= 1024 && limit % 1024 == 0) return fmt::format("it is larger than {} KiB", limit >> 10);
        return fmt::format("it is larger than {} bytes", limit);
    case Kind::failed:
        return std::strerror(code);
    }
    return "it couldn’t be read";
}

std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                          std::size_t maxBytes) {
    auto file = RegularFile::open(path, maxBytes);
    if (!file) return std::unexpected(file.error());
    // One byte past the limit tells a file that grew since it was opened, or one whose size the system
    // does not tell (those of /proc say 0), from one within it.
    auto bytes = file->read(maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1);
    if (bytes && bytes->size() > maxBytes)
        return std::unexpected(FileReadError{FileReadError::Kind::tooLarge, 0, maxBytes});
    return bytes;
}

} // namespace divezuz
