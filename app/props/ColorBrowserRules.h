#pragma once
/// What the colour and page-audio sections show of a source and what they write into it.

#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "app/props/PropertyNumberField.h"

namespace divezuz::props {

/// The size the engine draws a colour source at while none is stored.
inline constexpr std::int64_t colourDefaultWidth = 1920;
inline constexpr std::int64_t colourDefaultHeight = 1080;
inline constexpr PropertyNumberSpec colourSideField{{1, 7680}, 1, 0, 64};

/// Stores both sides, also where they were absent and the picture stays the same.
void setColourSize(SourceDescriptor& source, std::int64_t width, std::int64_t height);

/// Whether the page's sound reaches the mixer: a source without browser settings plays it, as
/// newly made settings do.
bool pageAudioShown(const SourceDescriptor* source);
/// Switching creates the default settings of a new page where there are none.
void setPageAudio(SourceDescriptor& source, bool on);

} // namespace divezuz::props
