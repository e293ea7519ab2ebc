#pragma once
/// AMF0 encoding and decoding of command and data values.

#include "rtmp/AMF0Value.h"
#include "rtmp/ByteReader.h"
#include "rtmp/ByteWriter.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace divezuz {

struct AMF0DecodeError {
    enum class Kind {
        unsupportedMarker, ///< `marker` holds the byte
        truncated,
        tooDeep, ///< objects and arrays nested deeper than `AMF0::maxDepth`
    };
    Kind kind = Kind::truncated;
    std::uint8_t marker = 0;

    std::string message() const;
    bool operator==(const AMF0DecodeError&) const = default;
};

namespace AMF0 {

/// Markers of the AMF0 format.
namespace Marker {
inline constexpr std::uint8_t number = 0x00, boolean = 0x01, string = 0x02, object = 0x03, movieClip = 0x04,
                              null = 0x05, undefined = 0x06, reference = 0x07, ecmaArray = 0x08,
                              objectEnd = 0x09, strictArray = 0x0A, date = 0x0B, longString = 0x0C,
                              unsupported = 0x0D, recordset = 0x0E, xmlDocument = 0x0F, typedObject = 0x10,
                              avmPlus = 0x11;
} // namespace Marker

/// Deepest nesting of objects and arrays the decoder follows; servers are not trusted to stay shallow.
inline constexpr int maxDepth = 64;

/// The values' encodings back to back. Texts and lists must stay below 2^32 bytes or entries.
std::vector<std::uint8_t> encode(std::span<const AMF0Value> values);
void write(const AMF0Value& value, ByteWriter& writer);
/// Reads one value and moves the reader past it; after an error the reader is not usable.
std::expected<AMF0Value, AMF0DecodeError> read(ByteReader& reader);
/// Every value of the buffer; the first error discards the values read before it.
std::expected<std::vector<AMF0Value>, AMF0DecodeError> decodeAll(std::span<const std::uint8_t> bytes);

} // namespace AMF0

} // namespace divezuz
