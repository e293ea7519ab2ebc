/*
 * Maps each filter kind to its wording and readout choice, creates new filters, and lists possible
 * sidechain sources. The functions keep no state and work only from their arguments.
 */
#include "app/filters/AudioSheetRules.h"

namespace divezuz::filters {

std::string_view audioKindName(AudioFilterKind kind) {
    // Only the hosted kind is renamed here; the others keep the model's displayName.
    return kind == AudioFilterKind::audioUnit ? "Plug-in" : displayName(kind);
}

std::string_view audioHelpLine(AudioFilterKind kind) {
    switch (kind) {
    case AudioFilterKind::gain:
        return "Adds or removes level before the fader.";
    case AudioFilterKind::noiseGate:
        return "Silences the source below the close threshold; opens above the open threshold. Hold keeps it "
               "open through short pauses.";
    case AudioFilterKind::noiseSuppression:
        return "Removes steady background noise (fans, hum, hiss). Automatic uses voice isolation when this "
               "computer has it.";
    case AudioFilterKind::compressor:
        return "Evens out loud and quiet speech. Choose a sidechain source to duck this one under it.";
    case AudioFilterKind::limiter:
        return "A brick-wall ceiling: nothing goes above it (looks ahead a few milliseconds).";
    case AudioFilterKind::expander:
        return "Gently turns down sound below the threshold (a softer gate).";
    case AudioFilterKind::eq3:
        return "Low shelf, mid peak and high shelf.";
    case AudioFilterKind::audioUnit:
        return "A plug-in effect installed on this computer.";
    }
    // Reached only by a value outside the listed kinds. With no default in the switch, the
    // compiler can warn when a new kind lacks a help line.
    return {};
}

std::string_view voiceIsolationLine(bool available) {
    return available ? "Voice isolation is available on this computer (Automatic uses it)."
                     : "Voice isolation isn't available here: the built-in spectral suppressor runs instead.";
}

bool showsReduction(AudioFilterKind kind) {
    switch (kind) {
    case AudioFilterKind::noiseGate:
    case AudioFilterKind::noiseSuppression:
    case AudioFilterKind::compressor:
    case AudioFilterKind::limiter:
    case AudioFilterKind::expander:
        return true;
    // A new kind shows no readout until it is added above.
    default:
        return false;
    }
}

AudioFilterSpec newAudioFilter(AudioFilterKind kind, std::optional<AudioUnitRef> plugin) {
    std::optional<std::string> name;
    // The name stays unset when a plug-in is given, and this test must come before plugin is moved
    // from below. An audioUnit filter made without one is named "Plug-in".
    if (!plugin) name = std::string(audioKindName(kind));
    return AudioFilterSpec(Uuid::random(), kind, name, true, {}, std::nullopt, std::move(plugin));
}

// The pointers refer into collection.sources, so they last only while the collection lives and
// that list isn't changed; don't pass a temporary. Leaving out the source itself keeps it from
// being offered as its own sidechain.
std::vector<const SourceDescriptor*> sidechainCandidates(const SceneCollection& collection,
                                                         const Uuid& source) {
    std::vector<const SourceDescriptor*> candidates;
    for (const auto& s : collection.sources)
        if (s.id != source && hasAudio(s.kind)) candidates.push_back(&s);
    return candidates;
}

} // namespace divezuz::filters
