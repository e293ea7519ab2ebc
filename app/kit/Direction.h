#pragma once
/// A visual direction: the constant bundle of colours, type sizes, spacing and radii the studio is
/// drawn with, and the main-window layout it asks for.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace divezuz {
class UserDefaults;
}

namespace divezuz::kit {

enum class DirectionID { departures, marquee, feed };
enum class DirectionLayout { board, marquee, rail };
enum class FontWidth { standard, condensed };
enum class StatusWeight { bold, heavy };

inline constexpr std::array<DirectionID, 3> allDirectionIDs{DirectionID::departures, DirectionID::marquee,
                                                            DirectionID::feed};

std::string_view toString(DirectionID id);
/// Exact, case-sensitive match of the three raw values.
std::optional<DirectionID> directionIDFromString(std::string_view text);
std::string_view toString(DirectionLayout layout);

/// Colours as 0xRRGGBB; the top byte is ignored wherever a colour is made.
struct Palette {
    std::uint32_t window = 0;
    std::uint32_t panel = 0;
    std::uint32_t card = 0;
    std::uint32_t cardRaised = 0;
    std::uint32_t hairline = 0;
    std::uint32_t stage = 0;
    std::uint32_t text = 0;
    std::uint32_t secondary = 0;
    std::uint32_t tertiary = 0;
    std::uint32_t accent = 0;
    std::uint32_t accentFill = 0;
    std::uint32_t onAccent = 0;
    std::uint32_t live = 0;
    std::uint32_t liveFill = 0;
    std::uint32_t onLive = 0;
    std::uint32_t good = 0;
    std::uint32_t warn = 0;
    std::uint32_t error = 0;
    double edgeOpacity = 0;
    double shadowOpacity = 0;
};

/// Point sizes, and how the status line is set.
struct TypeTokens {
    double caption = 0;
    double body = 0;
    double label = 0;
    double headline = 0;
    double title = 0;
    double display = 0;
    double stat = 0;
    double statLarge = 0;
    FontWidth statusWidth = FontWidth::standard;
    StatusWeight statusWeight = StatusWeight::bold;
    bool statusUppercase = false;
};

struct SpaceTokens {
    double xxs = 0;
    double xs = 0;
    double s = 0;
    double m = 0;
    double l = 0;
    double xl = 0;
    double xxl = 0;
    double row = 0;
    double button = 0;
};

struct RadiusTokens {
    double s = 0;
    double m = 0;
    double l = 0;
};

struct Direction {
    DirectionID id = DirectionID::departures;
    std::string_view name;
    Palette light;
    Palette dark;
    TypeTokens type;
    SpaceTokens space;
    RadiusTokens radius;
    DirectionLayout layout = DirectionLayout::board;

    static const Direction& departures();
    static const Direction& marquee();
    static const Direction& feed();
    static const Direction& byID(DirectionID id);

    /// The direction named by "RurezovDirection" in `defaults`; anything but an exact id gives
    /// departures.
    static const Direction& chosenIn(const UserDefaults& defaults);

    /// The process's direction: chosen from the standard defaults on first use and kept until exit,
    /// so a new value takes effect at the next launch.
    static const Direction& current();
};

} // namespace divezuz::kit
