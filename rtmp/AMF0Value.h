#pragma once
/// One AMF0 value (numbers, texts, objects, arrays, dates, null) as carried by RTMP commands and data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct AMF0Pair;

class AMF0Value {
public:
    enum class Kind {
        number,
        boolean,
        string,
        object,
        ecmaArray,
        strictArray,
        date,
        longString,
        null,
        undefined
    };

    // Defined where AMF0Pair is complete: the pair list of an object holds values.
    AMF0Value(); ///< null
    ~AMF0Value();
    AMF0Value(const AMF0Value&);
    AMF0Value(AMF0Value&&) noexcept;
    AMF0Value& operator=(const AMF0Value&);
    AMF0Value& operator=(AMF0Value&&) noexcept;
    static AMF0Value number(double v);
    static AMF0Value boolean(bool v);
    static AMF0Value string(std::string text);
    static AMF0Value object(std::vector<AMF0Pair> pairs);
    static AMF0Value ecmaArray(std::vector<AMF0Pair> pairs);
    static AMF0Value strictArray(std::vector<AMF0Value> elements);
    static AMF0Value date(double milliseconds, std::int16_t timeZone);
    static AMF0Value longString(std::string text);
    static AMF0Value null();
    static AMF0Value undefined();

    Kind kind() const { return kind_; }
    /// The text of a `string` or `longString`.
    std::optional<std::string_view> stringValue() const;
    /// The double of a `number`.
    std::optional<double> numberValue() const;
    std::optional<bool> boolValue() const;
    /// The pairs of an `object` or `ecmaArray`, else null.
    const std::vector<AMF0Pair>* pairs() const;
    /// The elements of a `strictArray`, else null.
    const std::vector<AMF0Value>* elements() const;
    /// Milliseconds (the payload double) and the time-zone field of a `date`.
    double dateMilliseconds() const { return number_; }
    std::int16_t dateTimeZone() const { return timeZone_; }
    /// The value of the first pair with this key in an `object` or `ecmaArray`.
    const AMF0Value* operator[](std::string_view key) const;

    /// Structural: numbers and dates compare as doubles, so NaN never equals itself.
    friend bool operator==(const AMF0Value& a, const AMF0Value& b);

private:
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    std::int16_t timeZone_ = 0;
    double number_ = 0;
    std::string text_;
    std::vector<AMF0Pair> pairs_;
    std::vector<AMF0Value> elements_;
};

struct AMF0Pair {
    AMF0Pair(std::string k, AMF0Value v) : key(std::move(k)), value(std::move(v)) {}
    std::string key;
    AMF0Value value;
    friend bool operator==(const AMF0Pair&, const AMF0Pair&) = default;
};

} // namespace divezuz
