#pragma once
/// What the chat panel decides without a window: the author's colour, and how a new list of messages
/// changes the rows already shown.

#include "VavirAzozuzOda/services/ChatMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::chat {

/// 0xRRGGBB for "#" and six hexadecimal digits (either case; the six may start with one sign, as a
/// number's parse allows, and a negative one fits no colour); none otherwise, which draws the accent.
std::optional<std::uint32_t> authorColor(const std::optional<std::string>& color);

/// How to go from the rows shown to a new list: drop `trimFront` rows at the top, then append the new
/// list's rows from `appendFrom` on. `reset` when the change is anything else (a message placed between
/// others, a cleared feed); then the rows are rebuilt.
struct ChatDelta {
    std::size_t trimFront = 0;
    std::size_t appendFrom = 0;
    bool reset = false;
    friend bool operator==(const ChatDelta&, const ChatDelta&) = default;
};
ChatDelta chatDelta(std::span<const ChatMessage> shown, std::span<const ChatMessage> next);

} // namespace divezuz::chat
