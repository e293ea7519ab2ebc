/*
 * Turns bindings, targets and a search text into the sections the hotkeys page shows, without
 * touching any widget. hotkeySections() first drops bindings whose target is gone and works out
 * conflicts among the rest, then builds a row for each possible action, bound or not, and filters
 * last. Because the conflicts are settled before the filter, a search never changes a row's
 * warning. The order of rows comes from the targets and from the kind tables below.
 */
#include "app/settings/HotkeyRows.h"

#include <QString>

#include <map>

namespace divezuz::settings {

namespace {

bool isBlank(char32_t c) {
    // Tab and the Unicode space separators; line breaks are no blanks here.
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// The order in these four tables is the order of the rows on the page.
const HotkeyKind studioKinds[] = {HotkeyKind::transition, HotkeyKind::toggleStudioMode};
const HotkeyKind outputKinds[] = {
    HotkeyKind::toggleStream,         HotkeyKind::startStream,        HotkeyKind::stopStream,
    HotkeyKind::toggleRecording,      HotkeyKind::startRecording,     HotkeyKind::stopRecording,
    HotkeyKind::togglePauseRecording, HotkeyKind::toggleReplayBuffer, HotkeyKind::saveReplay};
const HotkeyKind audioKinds[] = {HotkeyKind::toggleMute, HotkeyKind::mute, HotkeyKind::unmute,
                                 HotkeyKind::pushToTalk, HotkeyKind::pushToMute};
const HotkeyKind layerKinds[] = {HotkeyKind::toggleLayer, HotkeyKind::showLayer, HotkeyKind::hideLayer};

} // namespace

// Works on whole code points, since several of the blanks take more than one byte in UTF-8. A
// query of blanks alone moves begin up to end and gives an empty text, which hotkeySections()
// treats as no filter.
std::string trimmedQuery(std::string_view query) {
    std::u32string text = QString::fromUtf8(query.data(), qsizetype(query.size())).toStdU32String();
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return QString::fromStdU32String(text.substr(begin, end - begin)).toStdString();
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return QString::fromUtf8(haystack.data(), qsizetype(haystack.size()))
        .contains(QString::fromUtf8(needle.data(), qsizetype(needle.size())), Qt::CaseInsensitive);
}

std::vector<HotkeySection> hotkeySections(const HotkeyRowsInput& input) {
    std::vector<HotkeyBinding> live = HotkeyBinding::keepingLiveTargets(input.bindings, input.targets);
    // The first binding of an action is the one its row shows and edits.
    std::vector<std::pair<HotkeyAction, const HotkeyBinding*>> byAction;
    for (const auto& binding : live) {
        bool seen = false;
        for (const auto& entry : byAction)
            seen = seen || entry.first == binding.action;
        if (!seen) byAction.emplace_back(binding.action, &binding);
    }
    auto bindingOf = [&](const HotkeyAction& action) -> const HotkeyBinding* {
        for (const auto& [a, b] : byAction)
            if (a == action) return b;
        return nullptr;
    };
    // Looks at every live binding, including second ones for the same action that get no row of
    // their own.
    HotkeyConflicts conflicts = HotkeyRules::conflicts(live, input.menuShortcuts, input.reserved);
    std::map<Uuid, std::string> names;
    // Conflict messages refer to other bindings by id, and this map lets nameOf supply the
    // action's title for them.
    for (const auto& binding : live)
        names[binding.id] = binding.action.title(input.targets);
    auto nameOf = [&](const Uuid& id) -> std::optional<std::string> {
        auto it = names.find(id);
        return it == names.end() ? std::nullopt : std::optional(it->second);
    };

    // A row has space for one warning, chosen in this order: a blocking conflict, then a failed
    // registration, then the first conflict of the remaining kind. An action without a binding
    // returns early with neither combination nor warning.
    auto makeRow = [&](const HotkeyAction& action) {
        HotkeyRow row{action, action.title(input.targets), std::nullopt, std::nullopt};
        const HotkeyBinding* binding = bindingOf(action);
        if (!binding) return row;
        row.combo = binding->combo;
        auto found = conflicts.find(binding->id);
        // A named empty list lets the reference below bind without a copy and spares the loop a
        // separate case for no conflicts.
        const std::vector<HotkeyConflict> none;
        const auto& list = found == conflicts.end() ? none : found->second;
        for (const auto& conflict : list) {
            if (conflict.isBlocking()) {
                row.warning = conflict.message(nameOf);
                return row;
            }
        }
        if (auto failure = input.registrationFailures.find(binding->id);
            failure != input.registrationFailures.end())
            row.warning = failure->second + ".";
        else if (!list.empty())
            row.warning = list.front().message(nameOf);
        return row;
    };
    auto add = [&](std::vector<HotkeyRow>& rows, HotkeyKind kind, std::optional<Uuid> target) {
        // A kind and target that do not make an action add no row.
        if (auto action = HotkeyAction::make(kind, target)) rows.push_back(makeRow(*action));
    };

    std::vector<HotkeySection> sections(5);
    sections[0].title = "Scenes";
    for (const auto& scene : input.targets.scenes)
        add(sections[0].rows, HotkeyKind::switchScene, scene.id);
    sections[1].title = "Studio Mode";
    for (HotkeyKind kind : studioKinds)
        add(sections[1].rows, kind, std::nullopt);
    sections[2].title = "Streaming & Recording";
    for (HotkeyKind kind : outputKinds)
        add(sections[2].rows, kind, std::nullopt);
    sections[3].title = "Audio";
    // Grouped by input, not by kind: two inputs give ten rows, the five kinds of the first and
    // then those of the second.
    for (const auto& input_ : input.targets.audioInputs)
        for (HotkeyKind kind : audioKinds)
            add(sections[3].rows, kind, input_.id);
    sections[4].title = "Layers";
    for (const auto& layer : input.targets.layers)
        for (HotkeyKind kind : layerKinds)
            add(sections[4].rows, kind, layer.id);

    std::string query = trimmedQuery(input.query);
    if (!query.empty()) {
        for (auto& section : sections) {
            // A hit in the section title keeps all its rows: "aud" matches "Audio" and leaves that
            // section whole.
            if (containsIgnoringCase(section.title, query)) continue;
            std::erase_if(section.rows, [&](const HotkeyRow& row) {
                if (containsIgnoringCase(row.title, query)) return false;
                // Only a bound row can match through its combination; an unbound one has just its
                // title.
                return !(row.combo && containsIgnoringCase(input.display(*row.combo), query));
            });
        }
    }
    // Comes last because a section can be empty for two reasons, no targets or no match. Removing
    // it earlier would also shift the fixed indexes used above.
    std::erase_if(sections, [](const HotkeySection& s) { return s.rows.empty(); });
    return sections;
}

std::string noMatchText(std::string_view query) {
    return "No hotkeys match “" + std::string(query) + "”.";
}

} // namespace divezuz::settings
