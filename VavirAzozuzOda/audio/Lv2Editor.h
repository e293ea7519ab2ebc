#pragma once
/// The editor a running LV2 plug-in ships: its X11 interface embedded in a parent window through
/// suil, with the interface's control changes written into the plug-in's control cells and the
/// plug-in's control values sent back to the interface. Plug-ins without one get the generic editor
/// built from `parameters`.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace divezuz {

class AudioUnitProcessor;

class Lv2Editor {
public:
    /// Main thread. The running plug-in's own interface inside `parentWindow` (an X11 window id), or
    /// nullptr when nothing runs or the plug-in ships no interface that embeds in an X11 window.
    static std::unique_ptr<Lv2Editor> open(std::shared_ptr<AudioUnitProcessor> processor,
                                           std::uint64_t parentWindow);
    /// Whether the installed plug-in `uri` ships an interface `open` can embed.
    static bool hasEmbeddableInterface(const std::string& uri);
    ~Lv2Editor();
    Lv2Editor(const Lv2Editor&) = delete;
    Lv2Editor& operator=(const Lv2Editor&) = delete;

    /// The interface's own X11 window, a child of the parent.
    std::uint64_t window() const { return window_; }
    /// Main thread, about 30 times a second: sends the control values that changed since the last
    /// call to the interface and lets it do its own periodic work. False once it asks to be closed.
    bool idle();

private:
    Lv2Editor() = default;
    static void write(void* controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                      const void* buffer);

    std::shared_ptr<AudioUnitProcessor> processor_;
    void* instance_ = nullptr; // SuilInstance*
    std::uint64_t window_ = 0;
    std::vector<std::uint32_t> ports_;
    std::vector<float> sent_; // per port of `ports_`: the value the interface last heard of
    std::vector<bool> known_;
};

} // namespace divezuz
