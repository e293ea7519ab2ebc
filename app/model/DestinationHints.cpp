/*
 * Derives texts and planner requests from the destination list for one canvas. The hint and the
 * requests both skip disabled destinations and consult each platform's spec; nothing here changes
 * the list.
 */
#include "app/model/DestinationHints.h"

#include "app/model/JoinedNames.h"

#include <algorithm>

namespace divezuz {

// Judged by the end of the name alone, so renaming a destination can change the answer.
bool isTestDestination(const Destination& destination) {
    return destination.name.ends_with(testServerNameSuffix);
}

OrientationSupport orientationSupport(const Destination& destination, CanvasID canvas) {
    // Any canvas other than landscape is treated as portrait.
    return canvas == CanvasID::landscape ? destination.spec().landscape : destination.spec().portrait;
}

std::optional<std::string> orientationHint(const std::vector<Destination>& destinations, CanvasID canvas) {
    std::vector<std::string> suit, refuse;
    bool anyEnabled = false;
    // Two destinations on one platform put its name in the sentence once, in order of first
    // appearance.
    auto addOnce = [](std::vector<std::string>& list, std::string name) {
        if (std::ranges::find(list, name) == list.end()) list.push_back(std::move(name));
    };
    for (const auto& d : destinations) {
        if (!d.enabled) continue;
        anyEnabled = true;
        auto fit = orientationSupport(d, canvas).fit;
        if (fit == OrientationFit::recommended) addOnce(suit, d.spec().displayName);
        if (fit == OrientationFit::unsupported) addOnce(refuse, d.spec().displayName);
    }
    if (!anyEnabled) return std::nullopt;
    const std::string word = canvas == CanvasID::landscape ? "Landscape" : "Portrait";
    const std::string lower = canvas == CanvasID::landscape ? "landscape" : "portrait";
    std::vector<std::string> sentences;
    if (!suit.empty()) sentences.push_back(word + " suits " + joinedNames(suit) + ".");
    if (!refuse.empty()) {
        // Counts distinct platform names, not destinations, to pick singular or plural verbs.
        bool one = refuse.size() == 1;
        sentences.push_back(joinedNames(refuse) + (one ? " doesn\u2019t" : " don\u2019t") + " take " + lower +
                            " and " + (one ? "stays" : "stay") + " off.");
    }
    // Reached when destinations are enabled but none is marked recommended or unsupported for this
    // canvas.
    if (sentences.empty()) return "Your platforms accept " + lower + ".";
    std::string out = sentences[0];
    for (std::size_t i = 1; i < sentences.size(); ++i)
        out += " " + sentences[i];
    return out;
}

std::vector<DestinationRequest> destinationRequests(const std::vector<Destination>& destinations,
                                                    CanvasID canvas) {
    std::vector<DestinationRequest> requests;
    for (const auto& d : destinations) {
        // Destinations that refuse the canvas are left out, so the result can be shorter than the
        // enabled list, or empty.
        if (!d.enabled || !d.spec().accepts(canvas)) continue;
        requests.emplace_back(d.id.uuidString(), d.spec(), canvas, d.codec, d.maxKbps, d.audioTrack,
                              d.audioKbps);
    }
    return requests;
}

std::string newDestinationName(const std::vector<Destination>& destinations, Platform platform) {
    // Disabled destinations count too. With none the plain platform name is used; with two the new
    // one ends in 3.
    auto same =
        std::ranges::count_if(destinations, [&](const Destination& d) { return d.platform == platform; });
    std::string name(displayName(platform));
    if (same > 0) name += " " + std::to_string(same + 1);
    return name;
}

} // namespace divezuz
