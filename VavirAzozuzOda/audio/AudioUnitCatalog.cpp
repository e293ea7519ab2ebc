/*
 * Builds catalogue entries from the plug-ins lilv knows and gives each plug-in URI a fixed set of
 * component codes. The codes are a hash and cannot be turned back into a URI, so a lookup
 * recomputes them for each installed plug-in until one matches. Walks over the plug-ins hold the
 * Lv2World lock, and the strings are copied into the entry before it is released. The built-in
 * effect is described by constants and needs neither lilv nor the lock.
 */
#include "VavirAzozuzOda/audio/AudioUnitCatalog.h"

#include "VavirAzozuzOda/audio/Lv2World.h"
#include "VavirAzozuzOda/audio/PluginTrial.h"

#include "platform/foundation/Crypto.h"
#include "platform/text/UnicodeText.h"

#include <fmt/format.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <algorithm>

namespace divezuz::AudioUnitCatalog {

namespace {
// One unprintable byte turns the whole code to hex and drops the characters gathered so far:
// 0x61756678 gives "aufx", while 0x61750078 gives "0x61750078".
std::string codeText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(code >> shift);
        if (c < 0x20 || c > 0x7E) return fmt::format("0x{:08X}", code);
        text.push_back(static_cast<char>(c));
    }
    return text;
}

Entry builtInVoiceIsolation() {
    Entry e;
    e.ref.type = AudioUnitLoader::kVoiceIsolation.type;
    e.ref.subtype = AudioUnitLoader::kVoiceIsolation.subtype;
    e.ref.manufacturer = AudioUnitLoader::kVoiceIsolation.manufacturer;
    e.ref.name = e.name = "Voice Isolation";
    e.ref.manufacturerName = e.manufacturerName = "Divezuz";
    e.version = "1.0";
    e.typeName = "Effect";
    return e;
}

// A null node, as for a plug-in that states no author, becomes an empty string. The result is a
// copy, so the node may be freed afterwards.
std::string text(const LilvNode* node) {
    return node ? lilv_node_as_string(node) : "";
}

/// Call under the world's lock.
std::optional<Entry> entryOf(const LilvPlugin* plugin) {
    LilvWorld* world = Lv2World::shared().world();
    std::uint32_t audioIn = 0, audioOut = 0;
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // Control and other non-audio ports do not count; an audio port that is not an input is
        // taken as an output.
        if (!lilv_port_is_a(plugin, port, audio)) continue;
        (lilv_port_is_a(plugin, port, input) ? audioIn : audioOut) += 1;
    }
    // Freed ahead of the early return below, so a rejected plug-in leaks nothing.
    lilv_node_free(audio);
    lilv_node_free(input);
    if (audioIn == 0 || audioOut == 0) return std::nullopt; // instruments and analysers are not effects

    Entry e;
    e.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    const AudioComponentDescription d = componentFor(e.uri);
    e.ref.type = d.type;
    e.ref.subtype = d.subtype;
    e.ref.manufacturer = d.manufacturer;
    // The caller owns the name and author nodes and must free them, whereas the class label read
    // further down belongs to lilv and must not be freed.
    LilvNode* name = lilv_plugin_get_name(plugin);
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    e.ref.name = e.name = text(name);
    e.ref.manufacturerName = e.manufacturerName = text(author);
    lilv_node_free(name);
    lilv_node_free(author);
    e.typeName = text(lilv_plugin_class_get_label(lilv_plugin_get_class(plugin)));
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    e.hasCustomView = uis && lilv_uis_size(uis) > 0;
    lilv_uis_free(uis);
    // A plug-in that failed its trial run is listed but never offered.
    if (PluginTrial::knownFailure(e.uri)) e.hosting = SandboxHosting::outOfProcessUnverified;
    return e;
}
} // namespace

// The same URI gives the same codes on any computer, which lets a saved reference find its plug-in
// again. Digest bytes are read most significant first: 12 34 56 78 become 0x12345678.
AudioComponentDescription componentFor(const std::string& uri) {
    const auto digest = sha256({reinterpret_cast<const std::uint8_t*>(uri.data()), uri.size()});
    const auto word = [&](int at) {
        return (std::uint32_t{digest[at]} << 24) | (std::uint32_t{digest[at + 1]} << 16) |
               (std::uint32_t{digest[at + 2]} << 8) | std::uint32_t{digest[at + 3]};
    };
    // Should these bytes spell "appl", flipping the lowest bit below makes them "appm" ('l' is
    // 0x6C, 'm' 0x6D), so isBuiltIn stays false for a plug-in.
    std::uint32_t manufacturer = word(4);
    // The built-in effect's maker code is never handed to a plug-in.
    if (manufacturer == fourCC("appl")) manufacturer ^= 1;
    return {fourCC("aufx"), word(0), manufacturer};
}

std::vector<Entry> installedEffects(const std::function<bool()>& stop) {
    std::vector<Entry> entries;
    {
        Lv2World& lv2 = Lv2World::shared();
        // Held for the scan only; the sort works on copied entries after the lock is released.
        std::lock_guard lock(lv2.lock());
        const LilvPlugins* plugins = lilv_world_get_all_plugins(lv2.world());
        LILV_FOREACH(plugins, it, plugins) {
            if (stop && stop()) break;
            if (auto e = entryOf(lilv_plugins_get(plugins, it))) entries.push_back(std::move(*e));
        }
    }
    // Entries that compare equal keep the order in which lilv listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isBuiltIn() != b.isBuiltIn()) return a.isBuiltIn();
        if (a.manufacturerName == b.manufacturerName) return localizedStandardCompare(a.name, b.name) < 0;
        return localizedStandardCompare(a.manufacturerName, b.manufacturerName) < 0;
    });
    // Added after the sort, so it leads the list even when no plug-in is installed or `stop` ends
    // the scan at once.
    entries.insert(entries.begin(), builtInVoiceIsolation());
    return entries;
}

std::optional<Entry> entry(const AudioComponentDescription& d) {
    if (d == AudioUnitLoader::kVoiceIsolation) return builtInVoiceIsolation();
    Lv2World& lv2 = Lv2World::shared();
    std::lock_guard lock(lv2.lock());
    const LilvPlugins* plugins = lilv_world_get_all_plugins(lv2.world());
    LILV_FOREACH(plugins, it, plugins) {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
        // The codes are compared first, so ports and names are read for the matching plug-in
        // alone. A match without audio in and out still yields no entry.
        if (componentFor(lilv_node_as_uri(lilv_plugin_get_uri(plugin))) == d) return entryOf(plugin);
    }
    return std::nullopt;
}

// Only the three codes decide; the name and maker stored in the reference are ignored.
bool isInstalled(const AudioUnitRef& ref) {
    return entry({ref.type, ref.subtype, ref.manufacturer}).has_value();
}

std::string codeString(const AudioUnitRef& ref) {
    return codeText(ref.type) + " " + codeText(ref.subtype) + " " + codeText(ref.manufacturer);
}

} // namespace divezuz::AudioUnitCatalog
