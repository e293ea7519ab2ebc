#include "platform/image/RendererChoice.h"

#include "platform/image/GpuDevice.h"
#include "platform/log/LogSink.h"

#include <atomic>
#include <cctype>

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

namespace {

// Mesa's CPU rasterisers: drawing through them costs more than the CPU renderer's own bands.
bool isSoftwareRasteriser(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (lower.find(software) != std::string::npos) return true;
    return false;
}

RendererChoice decide(RendererPreference preference) {
    RendererChoice c;
    if (preference == RendererPreference::cpu) {
        c.reason = "The CPU renderer was chosen in the settings.";
        return c;
    }
    // Asked before opening a device: opening llvmpipe maps its LLVM, some 50 MB resident for the
    // whole run, only to learn that the CPU renderer draws.
    if (preference == RendererPreference::automatic && gpuOnlySoftware()) {
        c.reason = "OpenGL ES would run only on a software rasteriser here; the CPU renderer draws the "
                   "pictures.";
        return c;
    }
    if (!gpuAvailable()) {
        c.reason = "No OpenGL ES device could be opened; the CPU renderer draws the pictures.";
        return c;
    }
    c.glRenderer = gpuRendererName();
    const std::string device = c.glRenderer.empty() ? std::string("an unnamed device") : c.glRenderer;
    if (preference == RendererPreference::gpu) {
        c.gpu = true;
        c.reason = "OpenGL ES on " + device + " draws the pictures, as chosen in the settings.";
    } else if (isSoftwareRasteriser(c.glRenderer)) {
        c.reason =
            "OpenGL ES runs on " + device + ", a software rasteriser; the CPU renderer draws the pictures.";
    } else {
        c.gpu = true;
        c.reason = "OpenGL ES on " + device + " draws the pictures.";
    }
    return c;
}

} // namespace

const RendererChoice& rendererChoice() {
    static const RendererChoice choice = [] {
        RendererChoice c = decide(g_preference.load(std::memory_order_relaxed));
        writeLog(LogLevel::Info, kLogSubsystem, "image", c.reason);
        return c;
    }();
    return choice;
}

} // namespace divezuz
