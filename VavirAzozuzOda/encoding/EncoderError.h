#pragma once
/// Why a video or audio encoder could not be built.

#include <cstdint>
#include <string>

namespace divezuz {

struct EncoderError {
    enum class Kind { createFailed, propertyFailed };

    Kind kind = Kind::createFailed;
    /// The library's status code (negative FFmpeg error codes, or our own small negative codes).
    std::int32_t status = 0;
    /// The setting the encoder refused, for propertyFailed.
    std::string property;

    static EncoderError createFailed(std::int32_t status) { return {Kind::createFailed, status, {}}; }
    static EncoderError propertyFailed(std::string property, std::int32_t status) {
        return {Kind::propertyFailed, status, std::move(property)};
    }

    std::string message() const;
    bool operator==(const EncoderError&) const = default;
};

} // namespace divezuz
