#pragma once
/// Which back end draws the studio's pictures: OpenGL ES on a real GPU, or the CPU renderer where
/// there is no GPU or only a software rasteriser. Decided once per process.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

enum class RendererPreference {
    automatic, ///< OpenGL ES on real hardware, the CPU renderer on software GL or without EGL
    cpu,       ///< always the CPU renderer
    gpu,       ///< OpenGL ES whenever a device opens, even a software one
};
std::string_view toString(RendererPreference preference);
std::optional<RendererPreference> rendererPreferenceFromString(std::string_view text);

/// Takes effect only before the first picture is drawn (the choice is made once); later calls
/// change nothing.
void setRendererPreference(RendererPreference preference);

struct RendererChoice {
    bool gpu = false;       ///< true: OpenGL ES; false: the CPU renderer
    std::string glRenderer; ///< the device's GL_RENDERER when one was opened, else empty
    std::string reason;     ///< one sentence for the log and the Stats window
};

/// Decided on the first call (opening EGL when needed) and logged once with its reason.
const RendererChoice& rendererChoice();

} // namespace divezuz
