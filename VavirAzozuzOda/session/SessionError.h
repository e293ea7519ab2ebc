#pragma once
/// Why a session start failed, with the message the user sees.
#include <string>

namespace divezuz {

struct SessionError {
    enum class Kind { encoder, unsupported, nothingToDo };
    Kind kind = Kind::nothingToDo;
    std::string detail; ///< the encoder's error text, or the unsupported feature's message

    static SessionError encoder(std::string text) { return {Kind::encoder, std::move(text)}; }
    static SessionError unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }
    static SessionError nothingToDo() { return {Kind::nothingToDo, {}}; }

    std::string message() const;
    bool operator==(const SessionError&) const = default;
};

} // namespace divezuz
