/*
 * Turns the dotted paths noted while reading damaged JSON into phrases a user can recognise. A
 * path is first cut into steps, then `describe` walks the document along them: elements with a
 * familiar name become subjects, and the members after the last subject become the tail of the
 * phrase. What counts as such an element differs by document, so the collection and profile
 * functions each pass their own callback. The document may lack what the path names, in which case
 * the walk goes on without it and the wording turns general.
 */
#include "VavirAzozuzOda/documents/DamageWords.h"

#include "VavirAzozuzOda/model/SourceKind.h"
#include "VavirAzozuzOda/model/SourceKindNames.h"
#include "platform/foundation/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace divezuz::damageWords {

namespace {

/// One member of a path, with the list element it picks, if any: "items[1]".
struct Step {
    // Empty for a list that sits directly inside another list, since no member names it.
    std::string key;
    std::optional<std::size_t> index;
};

// Cuts a path at its dots and brackets: "scenes[0].items[1].layouts" gives scenes with 0, items
// with 1, and layouts without an index. In "files[1][0]" the second bracket makes a step of its
// own with an empty key.
std::vector<Step> stepsOf(std::string_view path) {
    std::vector<Step> steps;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '.') {
            ++at;
        } else if (path[at] == '[') {
            const auto close = path.find(']', at);
            // An unclosed bracket ends the walk, and the steps found so far still stand.
            if (close == std::string_view::npos) break;
            std::size_t index = 0;
            std::from_chars(path.data() + at + 1, path.data() + close, index);
            // A list inside a list has no member of its own; its elements count as the outer one's.
            if (steps.empty() || steps.back().index) steps.push_back({});
            steps.back().index = index;
            at = close + 1;
        } else {
            auto end = path.find_first_of(".[", at);
            if (end == std::string_view::npos) end = path.size();
            steps.push_back({std::string(path.substr(at, end - at)), std::nullopt});
            at = end;
        }
    }
    return steps;
}

/// Members that only group others: the words of what they hold say enough.
bool groupsOthers(std::string_view key) {
    // `describe` leaves these out only when something follows them; as the last step of a path
    // such a member is named after all, or the phrase would have nothing to say.
    constexpr std::array groups{"encoding", "slideshow", "browser", "text", "tone", "push", "params"};
    return std::find(groups.begin(), groups.end(), key) != groups.end();
}

/// "bitrateKbps" → "bitrate", "filenameTemplate" → "filename template", "gainDB" → "gain".
std::string memberWords(std::string_view key) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 10> named{{
        {"layouts", "position"},
        {"fps", "frame rate"},
        {"url", "address"},
        {"css", "CSS"},
        {"avSync", "audio sync"},
        {"colorHex", "colour"},
        {"backgroundHex", "background colour"},
        {"outlineHex", "outline colour"},
        {"activeSceneID", "live scene"},
        {"previewSceneID", "preview scene"},
    }};
    // Fixed wording goes first, for members whose own spelling would read badly once split into
    // words.
    for (const auto& [member, words] : named)
        if (member == key) return std::string(words);
    std::vector<std::string> words;
    for (std::size_t at = 0; at < key.size();) {
        std::size_t end = at + 1;
        if (std::isupper(static_cast<unsigned char>(key[at])) && end < key.size() &&
            std::isupper(static_cast<unsigned char>(key[end]))) {
            // A run of capitals is one word ("DBFS", "ID").
            while (end < key.size() && std::isupper(static_cast<unsigned char>(key[end])))
                ++end;
        } else {
            // Anything else runs up to the next capital, so a capital followed by small letters
            // starts a new word.
            while (end < key.size() && !std::isupper(static_cast<unsigned char>(key[end])))
                ++end;
        }
        std::string word(key.substr(at, end - at));
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        words.push_back(std::move(word));
        at = end;
    }
    constexpr std::array units{"kbps", "ms", "db", "dbfs", "hz", "seconds", "hex", "id"};
    // Trailing units and identifiers mean nothing to the user: "sourceID" splits into "source" and
    // "id" and ends as "source". The size check keeps the last word, so a member called just "id"
    // is still named.
    while (words.size() > 1 && std::find(units.begin(), units.end(), words.back()) != units.end())
        words.pop_back();
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// An empty name counts as none, so callers fall back to general words instead of showing empty
// quotes.
std::optional<std::string> nameOf(const Json* element) {
    const Json* name = element ? json::member(*element, "name") : nullptr;
    auto text = name ? json::asString(*name) : std::nullopt;
    if (text && text->empty()) return std::nullopt;
    return text;
}

/// The words for an element of the list `list` that has a name the user knows it by; none for a
/// list whose elements have none.
using ElementWords =
    std::function<std::optional<std::string>(std::string_view list, const Json* element, bool withinAnother)>;

// Builds the phrase from subjects and tail. For "sources[2].slideshow.files" in a collection,
// sources[2] becomes a subject, slideshow is skipped as a group and files goes to the tail, giving
// “…: its files”; with "files[1]" at the end it reads “…: one of its files”. An empty path has
// neither, so the owner is named as a whole.
std::string describe(const Json& document, std::string_view path, std::string_view owner,
                     const ElementWords& elementWords) {
    const auto steps = stepsOf(path);
    std::vector<std::string> subjects;
    std::vector<std::string> tail;
    bool tailIsAnElement = false;
    const Json* at = &document;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // A step without a key indexes the value already reached. Once the path leaves the
        // document `at` is null and stays so for later named members; the words then come from the
        // path alone.
        const Json* value = step.key.empty() ? at : (at ? json::member(*at, step.key) : nullptr);
        if (!step.index) {
            if (!(groupsOthers(step.key) && i + 1 < steps.size())) tail.push_back(memberWords(step.key));
            tailIsAnElement = false;
            at = value;
            continue;
        }
        const Json* element =
            value && value->is_array() && *step.index < value->size() ? &(*value)[*step.index] : nullptr;
        if (auto words = elementWords(step.key, element, !subjects.empty())) {
            subjects.push_back(std::move(*words));
            // The new subject says more than the members that led to it, so the tail starts again
            // from here.
            tail.clear();
            tailIsAnElement = false;
        } else {
            if (!step.key.empty()) tail.push_back(memberWords(step.key));
            tailIsAnElement = true;
        }
        at = element;
    }
    std::string words;
    for (const auto& word : tail)
        words += (words.empty() ? "" : " ") + word;
    if (subjects.empty()) {
        if (words.empty()) return fmt::format("{} as a whole", owner);
        return tailIsAnElement ? fmt::format("one of {}’s {}", owner, words)
                               : fmt::format("{}’s {}", owner, words);
    }
    std::string subject;
    // Subjects run from the outermost inwards: "scenes[0].items[1]" can read “the scene “Main”,
    // its layer “Camera””.
    for (const auto& each : subjects)
        subject += (subject.empty() ? "" : ", ") + each;
    if (words.empty()) return subject;
    return tailIsAnElement ? fmt::format("{}: one of its {}", subject, words)
                           : fmt::format("{}: its {}", subject, words);
}

/// "image slideshow" for a slideshow, "source" when the kind cannot be read.
std::string kindWords(const Json* source) {
    const Json* kind = source ? json::member(*source, "kind") : nullptr;
    auto text = kind ? json::asString(*kind) : std::nullopt;
    auto parsed = text ? fromString(*text, static_cast<SourceKind*>(nullptr)) : std::nullopt;
    if (!parsed) return "source";
    std::string words(displayName(*parsed));
    // Only a name that is not a brand starts with a small letter inside a sentence.
    if (*parsed != SourceKind::zaduda && !words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

} // namespace

// Words for scenes, sources, layers and filters, using names from the same document. Other lists
// get no subject, so their member words go to the tail.
std::string inCollection(const Json& document, std::string_view path) {
    auto sourceName = [&](const Json* item) -> std::optional<std::string> {
        const Json* sourceID = item ? json::member(*item, "sourceID") : nullptr;
        const Json* sources = json::member(document, "sources");
        if (!sourceID || !sources || !sources->is_array()) return std::nullopt;
        // A layer carries only the identifier of its source, so its name is looked up among the
        // sources. The first match decides, even when that source has no usable name.
        for (const Json& source : *sources)
            if (const Json* id = json::member(source, "id"); id && *id == *sourceID) return nameOf(&source);
        return std::nullopt;
    };
    return describe(
        document, path, "the collection",
        [&](std::string_view list, const Json* element, bool withinAnother) -> std::optional<std::string> {
            auto name = nameOf(element);
            // Sources and scenes count only at the outer level; a list with the same key inside
            // another subject is worded as a plain member.
            if (list == "sources" && !withinAnother)
                return name ? fmt::format("the {} “{}”", kindWords(element), *name) : "one of the sources";
            if (list == "scenes" && !withinAnother)
                return name ? fmt::format("the scene “{}”", *name) : "one of the scenes";
            if (list == "items") {
                auto shown = sourceName(element);
                return shown ? fmt::format("its layer “{}”", *shown) : "one of its layers";
            }
            if (list == "filters" || list == "audioFilters") {
                const char* what = list == "filters" ? "filter" : "audio filter";
                return name ? fmt::format("its {} “{}”", what, *name) : fmt::format("one of its {}s", what);
            }
            return std::nullopt;
        });
}

// Only outermost destinations have a name the user knows; the rest of a profile is worded as its
// members, such as “the profile’s frame rate” for "fps".
std::string inProfile(const Json& document, std::string_view path) {
    return describe(
        document, path, "the profile",
        [](std::string_view list, const Json* element, bool withinAnother) -> std::optional<std::string> {
            if (list != "destinations" || withinAnother) return std::nullopt;
            auto name = nameOf(element);
            return name ? fmt::format("the destination “{}”", *name) : "one of the destinations";
        });
}

} // namespace divezuz::damageWords
