#pragma once
/// The installed effects a filter can host: the built-in voice isolation and every LV2 plug-in with
/// audio in and out, each with the component codes that name it in documents.

#include "VavirAzozuzOda/audio/AudioUnitLoader.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::AudioUnitCatalog {

enum class SandboxHosting { inProcess, outOfProcess, outOfProcessUnverified };

struct Entry {
    AudioUnitRef ref;
    std::string name;
    std::string manufacturerName;
    std::string version;
    std::string typeName;
    /// The plug-in's URI; empty for the built-in effect.
    std::string uri;
    bool hasCustomView = false;
    SandboxHosting hosting = SandboxHosting::inProcess;

    bool isBuiltIn() const { return ref.manufacturer == fourCC("appl"); }
    bool canLoadInSandboxedHost() const { return hosting != SandboxHosting::outOfProcessUnverified; }
    friend bool operator==(const Entry&, const Entry&) = default;
};

/// "aufx" and the first eight bytes of SHA-256 of the URI; never "appl", which the built-in effect owns.
AudioComponentDescription componentFor(const std::string& uri);
/// Built-in first, then by maker and name as a file browser orders names. Once `stop` returns true
/// the scan ends early with the plug-ins it has read.
std::vector<Entry> installedEffects(const std::function<bool()>& stop = {});
std::optional<Entry> entry(const AudioComponentDescription& description);
bool isInstalled(const AudioUnitRef& ref);
/// "aufx vois appl": each code as four characters, or 0x%08X when one is not printable.
std::string codeString(const AudioUnitRef& ref);

} // namespace divezuz::AudioUnitCatalog
