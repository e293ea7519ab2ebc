/*
 * Converts AMF0 values to bytes and back. Each value is a marker byte followed by its payload;
 * write recurses through containers, and encode joins several values into one buffer. For reading,
 * Decoder picks a branch by marker and calls itself for nested values, passing a depth that stops
 * runaway nesting. All reads advance the caller's one ByteReader, so every branch must consume its
 * whole payload or the next value starts at the wrong byte.
 */
#include "rtmp/AMF0.h"

#include "rtmp/UTF8.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace divezuz {

std::string AMF0DecodeError::message() const {
    switch (kind) {
    case Kind::unsupportedMarker:
        return "unsupported AMF0 marker " + std::to_string(marker);
    case Kind::truncated:
        return "truncated AMF0 value";
    case Kind::tooDeep:
        return "AMF0 values nested too deeply";
    }
    return {};
}

namespace AMF0 {

namespace {

void writeProperties(const std::vector<AMF0Pair>& pairs, ByteWriter& w) {
    for (const auto& p : pairs) {
        // A key's length field has 16 bits, so a 70000-byte key is cut to 65535. The same n sets
        // the field and the bytes written, which keeps the stream in step.
        auto n = std::min<std::size_t>(p.key.size(), 0xFFFF);
        w.u16(static_cast<std::uint16_t>(n));
        w.bytes(reinterpret_cast<const std::uint8_t*>(p.key.data()), n);
        write(p.value, w);
    }
    // An empty key followed by objectEnd closes the list; the decoder looks for exactly this pair.
    w.u16(0);
    w.u8(Marker::objectEnd);
}

// Used for long strings and for ordinary ones whose size does not fit in 16 bits.
void writeLongText(std::string_view text, ByteWriter& w) {
    assert(text.size() <= std::numeric_limits<std::uint32_t>::max());
    w.u8(Marker::longString);
    w.u32(static_cast<std::uint32_t>(text.size()));
    w.bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

using Result = std::expected<AMF0Value, AMF0DecodeError>;
AMF0DecodeError truncated() {
    return {AMF0DecodeError::Kind::truncated, 0};
}

// Reading works on the raw reader; every out-of-bounds read surfaces as `truncated`.
class Decoder {
public:
    explicit Decoder(ByteReader& r) : r_(r) {}

    Result value(int depth) {
        auto marker = r_.u8();
        if (!marker) return std::unexpected(truncated());
        switch (*marker) {
        case Marker::number: {
            auto v = r_.f64();
            if (!v) return std::unexpected(truncated());
            return AMF0Value::number(*v);
        }
        case Marker::boolean: {
            auto v = r_.u8();
            if (!v) return std::unexpected(truncated());
            // Any nonzero byte reads as true.
            return AMF0Value::boolean(*v != 0);
        }
        case Marker::string: {
            auto n = r_.u16();
            if (!n) return std::unexpected(truncated());
            auto text = this->text(*n);
            if (!text) return std::unexpected(truncated());
            return AMF0Value::string(std::move(*text));
        }
        case Marker::object:
            return properties(depth, false);
        case Marker::null:
            return AMF0Value::null();
        case Marker::undefined:
        case Marker::unsupported:
            return AMF0Value::undefined();
        case Marker::reference:
            // The index is consumed to reach the next value, but no table of earlier objects is
            // kept, so a reference becomes null.
            if (!r_.u16()) return std::unexpected(truncated());
            return AMF0Value::null();
        case Marker::ecmaArray:
            // The announced count is read and ignored; the pairs run until the end mark.
            if (!r_.u32()) return std::unexpected(truncated());
            return properties(depth, true);
        case Marker::strictArray:
            return strictArray(depth);
        case Marker::date: {
            auto ms = r_.f64();
            if (!ms) return std::unexpected(truncated());
            auto tz = r_.u16();
            if (!tz) return std::unexpected(truncated());
            // The cast restores the sign: 0xFFC4 becomes -60.
            return AMF0Value::date(*ms, static_cast<std::int16_t>(*tz));
        }
        case Marker::longString:
        // XML has the same 32-bit length layout and comes back as a long string, so writing it
        // again changes its marker.
        case Marker::xmlDocument: {
            auto n = r_.u32();
            if (!n) return std::unexpected(truncated());
            auto text = this->text(*n);
            if (!text) return std::unexpected(truncated());
            return AMF0Value::longString(std::move(*text));
        }
        case Marker::typedObject: {
            auto n = r_.u16();
            // The class name is skipped, which turns a typed object into a plain one.
            if (!n || !r_.skip(*n)) return std::unexpected(truncated());
            return properties(depth, false);
        }
        default:
            return std::unexpected(AMF0DecodeError{AMF0DecodeError::Kind::unsupportedMarker, *marker});
        }
    }

private:
    std::optional<std::string> text(std::uint64_t n) {
        // Checking the length against what remains comes before the cast to a signed type, and
        // makes an oversized claim fail as truncated.
        if (n > static_cast<std::uint64_t>(r_.remaining())) return std::nullopt;
        auto bytes = r_.take(static_cast<std::ptrdiff_t>(n));
        if (!bytes) return std::nullopt;
        return utf8Lossy(*bytes);
    }

    Result properties(int depth, bool ecma) {
        // The outermost value has depth 0, so maxDepth containers may nest and one more is
        // refused. This bounds the recursion, and with it the stack.
        if (depth >= maxDepth) return std::unexpected(AMF0DecodeError{AMF0DecodeError::Kind::tooDeep, 0});
        std::vector<AMF0Pair> pairs;
        // Two bytes are the least a key length needs. Running out before the end mark leaves the
        // loop and reports truncation.
        while (r_.remaining() >= 2) {
            auto n = *r_.u16();
            std::string key;
            // An empty key ends the list only if objectEnd comes next; the marker is peeked at, so
            // otherwise it remains for value() and the pair is stored under an empty key.
            if (n > 0) {
                auto k = text(n);
                if (!k) return std::unexpected(truncated());
                key = std::move(*k);
            } else if (r_.remaining() >= 1 && *r_.peekU8() == Marker::objectEnd) {
                (void)r_.u8();
                return ecma ? AMF0Value::ecmaArray(std::move(pairs)) : AMF0Value::object(std::move(pairs));
            }
            auto v = value(depth + 1);
            if (!v) return v;
            pairs.emplace_back(std::move(key), std::move(*v));
        }
        return std::unexpected(truncated());
    }

    Result strictArray(int depth) {
        if (depth >= maxDepth) return std::unexpected(AMF0DecodeError{AMF0DecodeError::Kind::tooDeep, 0});
        auto count = r_.u32();
        if (!count) return std::unexpected(truncated());
        std::vector<AMF0Value> elements;
        // The count comes from the input, so no more than 1024 slots are reserved up front; larger
        // arrays grow as elements really arrive.
        elements.reserve(std::min<std::uint32_t>(*count, 1024));
        for (std::uint32_t i = 0; i < *count; ++i) {
            // Each element takes at least its marker byte, so an inflated count ends in truncation
            // once the input runs out.
            auto v = value(depth + 1);
            if (!v) return v;
            elements.push_back(std::move(*v));
        }
        return AMF0Value::strictArray(std::move(elements));
    }

    ByteReader& r_;
};

} // namespace

void write(const AMF0Value& value, ByteWriter& w) {
    using K = AMF0Value::Kind;
    // The accessors below are dereferenced unchecked, relying on the kind to guarantee that the
    // matching content is present.
    switch (value.kind()) {
    case K::number:
        w.u8(Marker::number);
        w.f64(*value.numberValue());
        break;
    case K::boolean:
        w.u8(Marker::boolean);
        w.u8(*value.boolValue() ? 1 : 0);
        break;
    case K::string: {
        auto text = *value.stringValue();
        // 65535 bytes is the most a 16-bit length can state. A longer string is written as a long
        // string and so reads back with that kind.
        if (text.size() >= 65536) {
            writeLongText(text, w);
        } else {
            w.u8(Marker::string);
            w.u16(static_cast<std::uint16_t>(text.size()));
            w.bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        break;
    }
    case K::longString:
        writeLongText(*value.stringValue(), w);
        break;
    case K::object:
        w.u8(Marker::object);
        writeProperties(*value.pairs(), w);
        break;
    case K::ecmaArray:
        assert(value.pairs()->size() <= std::numeric_limits<std::uint32_t>::max());
        w.u8(Marker::ecmaArray);
        w.u32(static_cast<std::uint32_t>(value.pairs()->size()));
        writeProperties(*value.pairs(), w);
        break;
    case K::strictArray:
        assert(value.elements()->size() <= std::numeric_limits<std::uint32_t>::max());
        w.u8(Marker::strictArray);
        // The count alone delimits a strict array: its elements have no keys and no end mark
        // follows.
        w.u32(static_cast<std::uint32_t>(value.elements()->size()));
        for (const auto& e : *value.elements())
            write(e, w);
        break;
    case K::date:
        w.u8(Marker::date);
        w.f64(value.dateMilliseconds());
        // Keeps the bit pattern of a negative offset, the reverse of the cast made when reading.
        w.u16(static_cast<std::uint16_t>(value.dateTimeZone()));
        break;
    case K::null:
        w.u8(Marker::null);
        break;
    case K::undefined:
        w.u8(Marker::undefined);
        break;
    }
}

std::vector<std::uint8_t> encode(std::span<const AMF0Value> values) {
    ByteWriter w(256);
    for (const auto& v : values)
        write(v, w);
    return w.take();
}

// Reads a single value and leaves the reader just after it, so the caller can go on with whatever
// follows.
std::expected<AMF0Value, AMF0DecodeError> read(ByteReader& reader) {
    return Decoder(reader).value(0);
}

std::expected<std::vector<AMF0Value>, AMF0DecodeError> decodeAll(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    std::vector<AMF0Value> values;
    while (!reader.isAtEnd()) {
        // One bad value fails the whole call and discards those already decoded. Empty input gives
        // an empty list, and every successful read consumes at least a marker, so the loop ends.
        auto v = read(reader);
        if (!v) return std::unexpected(v.error());
        values.push_back(std::move(*v));
    }
    return values;
}

} // namespace AMF0

} // namespace divezuz
