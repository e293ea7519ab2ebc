#pragma once
/// The words and looks of a mixer strip's buttons, name and menu: plain functions over the source,
/// so a test checks them without a window.

#include "app/kit/Direction.h"

#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace divezuz::mixer {

/// A colour of the current palette, named by its field.
using PaletteColor = std::uint32_t kit::Palette::*;

/// A 28-point strip button: its symbol (or text), the glyph's colour and its rounded fill.
struct ButtonLook {
    std::string symbol;
    PaletteColor glyph = nullptr;
    PaletteColor fill = nullptr;
    double fillOpacity = 1;
};

ButtonLook muteLook(bool muted);
/// "Muted — click to unmute" or "Mute".
std::string muteHelp(bool muted);
/// "Unmute Mic" or "Mute Mic".
std::string muteAccessibleName(bool muted, std::string_view name);

std::string_view monitoringSymbol(MonitoringMode mode);
ButtonLook monitorLook(MonitoringMode mode);
/// The mode's title and how the button cycles.
std::string monitorHelp(MonitoringMode mode);
/// "Monitoring: Monitor Off".
std::string monitorAccessibleName(MonitoringMode mode);

/// The source's audio filters that are switched on; no list counts as none.
int enabledAudioFilterCount(const SourceDescriptor& source);
ButtonLook filtersLook(int enabled);
/// "2 audio filters — edit", "1 audio filter — edit", or what filters there are when none is on.
std::string filtersHelp(int enabled);
/// "Audio filters for Mic".
std::string filtersAccessibleName(std::string_view name);

/// The name, and why the source is not heard when it is not.
std::string channelNameHelp(std::string_view name, bool active);
/// "Mic channel".
std::string channelAccessibleName(std::string_view name);
/// "More for Mic".
std::string moreAccessibleName(std::string_view name);
/// Only audio inputs (heard in every scene) can be removed from their strip.
bool stripOffersRemove(SourceKind kind);

} // namespace divezuz::mixer
