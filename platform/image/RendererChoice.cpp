#include "platform/image/RendererChoice.h"

#include "platform/image/GpuDevice.h"
#include "platform/log/LogSink.h"

#include <atomic>

namespace divezuz {

namespace {

std::atomic<RendererPreference> g_preference{RendererPreference::automatic};

} // namespace

std::string_view toString(RendererPreference preference) {
    switch (preference) {
    case RendererPreference::automatic:
        return "automatic";
    case RendererPreference::cpu:
        return "cpu";
    case RendererPreference::gpu:
        return "gpu";
    }
    return "automatic";
}

std::optional<RendererPreference> rendererPreferenceFromString(std::string_view text) {
    for (auto p : {RendererPreference::automatic, RendererPreference::cpu, RendererPreference::gpu})
        if (toString(p) == text) return p;
    return std::nullopt;
}

void setRendererPreference(RendererPreference preference) {
    g_preference.store(preference, std::memory_order_relaxed);
}

const RendererChoice& rendererChoice() {
    static const RendererChoice choice = [] {
        RendererChoice c;
        RendererPreference preference = g_preference.load(std::memory_order_relaxed);
        if (preference == RendererPreference::cpu) {
            c.reason = "The CPU renderer was chosen in the settings.";
        } else if (gpuAvailable()) {
            c.gpu = true;
            c.reason = "OpenGL ES draws the pictures.";
        } else {
            c.reason = "No OpenGL ES device could be opened; the CPU renderer draws the pictures.";
        }
        writeLog(LogLevel::Info, kLogSubsystem, "image", c.reason);
        return c;
    }();
    return choice;
}

} // namespace divezuz
