#pragma once
/// One JSON scalar of an impairment command: text, number, boolean or null.

#include <string>
#include <variant>

namespace divezuz {

struct JSONValue {
    struct Null {
        bool operator==(const Null&) const = default;
    };
    std::variant<std::string, double, bool, Null> value = Null{};

    static JSONValue string(std::string s) { return {std::move(s)}; }
    static JSONValue number(double n) { return {n}; }
    static JSONValue boolean(bool b) { return {b}; }
    static JSONValue null() { return {Null{}}; }

    /// `"key": value` style text for logs.
    std::string description() const;
    bool operator==(const JSONValue&) const = default;
};

} // namespace divezuz
