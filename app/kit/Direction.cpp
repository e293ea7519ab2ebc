/*
 * Resolves a stored name to one of the constant entries in tokens::directions. The name is matched
 * against the text of each id and the id is then looked up in the table. Text that matches no id
 * becomes departures, so a caller gets a reference to a table entry either way.
 */
#include "app/kit/Direction.h"

#include "app/kit/Tokens.h"
#include "platform/foundation/UserDefaults.h"

namespace divezuz::kit {

namespace {
constexpr std::string_view directionKey = "RurezovDirection";
}

std::string_view toString(DirectionID id) {
    switch (id) {
    case DirectionID::departures:
        return "departures";
    case DirectionID::marquee:
        return "marquee";
    case DirectionID::feed:
        return "feed";
    }
    return "departures";
}

std::optional<DirectionID> directionIDFromString(std::string_view text) {
    for (DirectionID id : allDirectionIDs) {
        if (toString(id) == text) {
            return id;
        }
    }
    return std::nullopt;
}

std::string_view toString(DirectionLayout layout) {
    switch (layout) {
    case DirectionLayout::board:
        return "board";
    case DirectionLayout::marquee:
        return "marquee";
    case DirectionLayout::rail:
        return "rail";
    }
    return "board";
}

const Direction& Direction::byID(DirectionID id) {
    for (const Direction& direction : tokens::directions) {
        if (direction.id == id) {
            return direction;
        }
    }
    // An id missing from the table gets the first entry, so the table must not be empty.
    return tokens::directions[0];
}

const Direction& Direction::departures() {
    return byID(DirectionID::departures);
}
const Direction& Direction::marquee() {
    return byID(DirectionID::marquee);
}
const Direction& Direction::feed() {
    return byID(DirectionID::feed);
}

const Direction& Direction::chosenIn(const UserDefaults& defaults) {
    auto stored = defaults.string(directionKey);
    auto id = stored ? directionIDFromString(*stored) : std::nullopt;
    return byID(id.value_or(DirectionID::departures));
}

const Direction& Direction::current() {
    // The static binds once and copies nothing: the reference points into the token table, so it
    // outlives the temporary UserDefaults.
    static const Direction& chosen = chosenIn(UserDefaults{});
    return chosen;
}

} // namespace divezuz::kit
