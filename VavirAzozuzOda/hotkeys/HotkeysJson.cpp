/*
 * Converts hotkey bindings and their parts to and from JSON. Key combinations and bindings each
 * have one field description that serves both reading and writing, while actions and modifier sets
 * are handled by hand because their form depends on the kind or on the age of the data. Decoding
 * goes from the outside in: bytes are parsed, the array is read element by element, and each
 * binding calls the action and combination decoders. Single values report errors through
 * std::expected, whereas the list readers return whatever could be read.
 */
#include "VavirAzozuzOda/hotkeys/HotkeysJson.h"

#include "platform/foundation/JsonFields.h"

#include <array>
#include <string_view>

namespace divezuz {
namespace {

// Ties a modifier bit to its stored name. The same rows drive reading and writing, so changing a
// name here makes existing data with the old name lose that modifier.
struct PersistedName {
    std::uint8_t member;
    std::string_view name;
};

// Canonical order of the stored names.
constexpr std::array<PersistedName, 4> persistedNames = {{
    {KeyModifiers::control, "control"},
    {KeyModifiers::option, "option"},
    {KeyModifiers::shift, "shift"},
    {KeyModifiers::command, "command"},
}};

// Walks the table rather than the bits, so equal sets produce identical arrays: Ctrl+Shift (0x0C)
// becomes ["shift", "command"]. No modifiers gives an empty array.
Json modifiersToJson(const KeyModifiers& modifiers) {
    Json names = Json::array();
    for (const auto& row : persistedNames)
        if (modifiers.contains(row.member)) names.push_back(row.name);
    return names;
}

// A generic lambda, so `combo` can be a mutable object when reading and a const one when writing.
// A key changed here changes in both directions at once.
constexpr auto keyComboFields = [](auto& io, auto& combo) {
    io.required("keyCode", combo.keyCode);
    io.field("modifiers", combo.modifiers, json::Custom{decodeKeyModifiers, modifiersToJson});
};

constexpr auto bindingFields = [](auto& io, auto& binding) {
    io.field("id", binding.id);
    io.required("action", binding.action, decodeHotkeyAction);
    io.required("combo", binding.combo, decodeKeyCombo);
};

} // namespace

// Tries the array of names first, then the number, and reports a wrong type if neither fits.
std::expected<KeyModifiers, JsonError> decodeKeyModifiers(const Json& value) {
    if (value.is_array()) {
        bool allStrings = true;
        KeyModifiers mods;
        for (const Json& element : value) {
            // One element that is not a string rejects the whole array, including names already
            // collected.
            if (!element.is_string()) {
                allStrings = false;
                break;
            }
            // A name that matches no row is ignored, so ["shift", "other"] reads as Shift alone.
            // Repeated names have no further effect, since insert only sets a bit.
            const auto& text = element.get_ref<const std::string&>();
            for (const auto& row : persistedNames)
                if (row.name == text) mods.insert(row.member);
        }
        if (allStrings) return mods;
    }
    // The older numeric form: the raw bits as an unsigned byte.
    if (auto number = json::asInt(value); number && *number >= 0 && *number <= 255)
        return KeyModifiers(static_cast<std::uint8_t>(*number));
    return std::unexpected(json::wrongType("", "a list of modifier names"));
}

std::expected<KeyCombo, JsonError> decodeKeyCombo(const Json& value) {
    return json::readFields<KeyCombo>(value, keyComboFields, json::Reading::lenient);
}
Json toJson(const KeyCombo& combo) {
    return json::writeFields(combo, keyComboFields);
}

std::expected<HotkeyAction, JsonError> decodeHotkeyAction(const Json& value) {
    auto kind = json::requireEnum<HotkeyKind>(value, "kind");
    if (!kind) {
        // Separates two failures: a "kind" that is a string but names no known kind is reported
        // with its text, and otherwise the original error is passed on.
        if (auto text = json::readOptionalString(value, "kind"))
            return std::unexpected(json::unknownCase("kind", *text));
        return std::unexpected(kind.error());
    }
    std::optional<Uuid> target;
    // An "id" is read only for kinds that need a target; on other kinds it is ignored, even if
    // malformed.
    if (needsTarget(*kind)) {
        auto id = json::requireUuid(value, "id");
        if (!id) return std::unexpected(id.error());
        target = *id;
    }
    // The result is dereferenced without a check, relying on `target` being set exactly when
    // needsTarget() says so. A change to make()'s conditions has to be matched here.
    return *HotkeyAction::make(*kind, target);
}
Json toJson(const HotkeyAction& action) {
    Json object{{"kind", std::string(toString(action.kind()))}};
    // Written only when there is a target, which mirrors the decoder's condition.
    if (auto target = action.targetID()) object["id"] = target->uuidString();
    return object;
}

std::expected<HotkeyBinding, JsonError> decodeHotkeyBinding(const Json& value) {
    // A placeholder until the action reads; any untargeted kind will do.
    HotkeyBinding defaults{Uuid::random(), *HotkeyAction::make(HotkeyKind::transition), KeyCombo{}};
    return json::readFields(value, bindingFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const HotkeyBinding& binding) {
    return json::writeFields(binding, bindingFields);
}

std::vector<HotkeyBinding> lossyHotkeyBindings(const Json& list) {
    return json::lossyArray(list, decodeHotkeyBinding);
}

// An object without the member gives an empty list, the same result as a member that holds no
// readable bindings.
std::vector<HotkeyBinding> readHotkeyBindings(const Json& object, std::string_view key) {
    const Json* list = json::member(object, key);
    return list ? lossyHotkeyBindings(*list) : std::vector<HotkeyBinding>{};
}

std::vector<HotkeyBinding> decodeHotkeyList(const Bytes& bytes) {
    // The view borrows the bytes without copying them, so `bytes` has to outlive the parse, as it
    // does here.
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) return {};
    return lossyHotkeyBindings(*parsed);
}

Json toJson(const std::vector<HotkeyBinding>& bindings) {
    Json list = Json::array();
    for (const auto& binding : bindings)
        list.push_back(toJson(binding));
    return list;
}

} // namespace divezuz
