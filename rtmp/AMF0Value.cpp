/*
 * Builds and reads values that carry a kind tag next to storage for every kind. Each factory
 * starts from a default value, which is null, then sets the tag and the fields that kind uses. The
 * optional and pointer accessors defined here test the tag first, so a mismatch gives nothing
 * instead of an unused field's default. Equality likewise looks only at the fields belonging to
 * the shared kind.
 */
#include "rtmp/AMF0Value.h"

namespace divezuz {

AMF0Value::AMF0Value() = default;
AMF0Value::~AMF0Value() = default;
AMF0Value::AMF0Value(const AMF0Value&) = default;
// A moved-from value keeps its kind, since the tag is just copied, while its lists are left empty.
AMF0Value::AMF0Value(AMF0Value&&) noexcept = default;
AMF0Value& AMF0Value::operator=(const AMF0Value&) = default;
AMF0Value& AMF0Value::operator=(AMF0Value&&) noexcept = default;

AMF0Value AMF0Value::null() {
    return {};
}

AMF0Value AMF0Value::number(double v) {
    AMF0Value r;
    r.kind_ = Kind::number;
    r.number_ = v;
    return r;
}

AMF0Value AMF0Value::boolean(bool v) {
    AMF0Value r;
    r.kind_ = Kind::boolean;
    r.boolean_ = v;
    return r;
}

AMF0Value AMF0Value::string(std::string text) {
    AMF0Value r;
    r.kind_ = Kind::string;
    r.text_ = std::move(text);
    return r;
}

AMF0Value AMF0Value::longString(std::string text) {
    auto r = string(std::move(text));
    r.kind_ = Kind::longString;
    return r;
}

AMF0Value AMF0Value::object(std::vector<AMF0Pair> pairs) {
    AMF0Value r;
    r.kind_ = Kind::object;
    r.pairs_ = std::move(pairs);
    return r;
}

AMF0Value AMF0Value::ecmaArray(std::vector<AMF0Pair> pairs) {
    auto r = object(std::move(pairs));
    r.kind_ = Kind::ecmaArray;
    return r;
}

AMF0Value AMF0Value::strictArray(std::vector<AMF0Value> elements) {
    AMF0Value r;
    r.kind_ = Kind::strictArray;
    r.elements_ = std::move(elements);
    return r;
}

AMF0Value AMF0Value::date(double milliseconds, std::int16_t timeZone) {
    AMF0Value r;
    r.kind_ = Kind::date;
    // Shares number_ with the number kind; numberValue() still gives nothing for a date because it
    // tests the tag.
    r.number_ = milliseconds;
    r.timeZone_ = timeZone;
    return r;
}

AMF0Value AMF0Value::undefined() {
    AMF0Value r;
    r.kind_ = Kind::undefined;
    return r;
}

std::optional<std::string_view> AMF0Value::stringValue() const {
    // The view points into text_, so it must not outlive this value or a change to it.
    if (kind_ == Kind::string || kind_ == Kind::longString) return std::string_view(text_);
    return std::nullopt;
}

std::optional<double> AMF0Value::numberValue() const {
    if (kind_ == Kind::number) return number_;
    return std::nullopt;
}

std::optional<bool> AMF0Value::boolValue() const {
    if (kind_ == Kind::boolean) return boolean_;
    return std::nullopt;
}

const std::vector<AMF0Pair>* AMF0Value::pairs() const {
    return kind_ == Kind::object || kind_ == Kind::ecmaArray ? &pairs_ : nullptr;
}

const std::vector<AMF0Value>* AMF0Value::elements() const {
    return kind_ == Kind::strictArray ? &elements_ : nullptr;
}

const AMF0Value* AMF0Value::operator[](std::string_view key) const {
    // Linear search. A null result means either that the key is absent or that this value has no
    // pairs at all.
    if (auto* list = pairs())
        for (const auto& p : *list)
            if (p.key == key) return &p.value;
    return nullptr;
}

bool operator==(const AMF0Value& a, const AMF0Value& b) {
    // The text "a" as string and as longString is therefore unequal, as are an object and an
    // ecmaArray with the same pairs.
    if (a.kind_ != b.kind_) return false;
    using K = AMF0Value::Kind;
    switch (a.kind_) {
    case K::number:
        return a.number_ == b.number_;
    case K::boolean:
        return a.boolean_ == b.boolean_;
    case K::string:
    case K::longString:
        return a.text_ == b.text_;
    case K::object:
    case K::ecmaArray:
        // Order counts: the same pairs listed in a different order compare unequal.
        return a.pairs_ == b.pairs_;
    case K::strictArray:
        return a.elements_ == b.elements_;
    case K::date:
        return a.number_ == b.number_ && a.timeZone_ == b.timeZone_;
    case K::null:
    case K::undefined:
        return true;
    }
    return false;
}

} // namespace divezuz
