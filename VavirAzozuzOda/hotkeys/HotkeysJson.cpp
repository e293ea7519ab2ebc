// The stored forms of key combinations, hotkey actions and bindings.
#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "platform/foundation/Json.h"

#include <array>
#include <string_view>

namespace divezuz {
namespace {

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

} // namespace

std::optional<KeyModifiers> decodeKeyModifiers(const Json& value) {
    if (value.is_array()) {
        bool allStrings = true;
        KeyModifiers mods;
        for (const Json& element : value) {
            if (!element.is_string()) {
                allStrings = false;
                break;
            }
            const auto& text = element.get_ref<const std::string&>();
            for (const auto& row : persistedNames)
                if (row.name == text) mods.insert(row.member);
        }
        if (allStrings) return mods;
    }
    // The older numeric form: the raw bits as an unsigned byte.
    if (auto number = json::asInt(value); number && *number >= 0 && *number <= 255)
        return KeyModifiers(static_cast<std::uint8_t>(*number));
    return std::nullopt;
}

Json toJson(const KeyCombo& combo) {
    Json names = Json::array();
    for (const auto& row : persistedNames)
        if (combo.modifiers.contains(row.member)) names.push_back(row.name);
    return Json{{"keyCode", combo.keyCode}, {"modifiers", std::move(names)}};
}

std::optional<KeyCombo> decodeKeyCombo(const Json& value) {
    auto code = json::readOptionalInt(value, "keyCode");
    if (!code || *code < 0 || *code > 0xFFFF) return std::nullopt;
    KeyCombo combo{static_cast<std::uint16_t>(*code), {}};
    if (const Json* mods = json::member(value, "modifiers"))
        combo.modifiers = decodeKeyModifiers(*mods).value_or(KeyModifiers{});
    return combo;
}

Json toJson(const HotkeyAction& action) {
    Json object{{"kind", std::string(toString(action.kind()))}};
    if (auto target = action.targetID()) object["id"] = target->uuidString();
    return object;
}

std::expected<HotkeyAction, std::string> decodeHotkeyAction(const Json& value) {
    auto text = json::readOptionalString(value, "kind");
    if (!text) return std::unexpected(std::string("Missing hotkey action kind"));
    auto kind = hotkeyKindFromString(*text);
    if (!kind) return std::unexpected("Unknown hotkey action " + *text);
    std::optional<Uuid> target;
    if (needsTarget(*kind)) {
        target = json::readOptionalUuid(value, "id");
        if (!target) return std::unexpected("Hotkey action " + *text + " has no target");
    }
    return *HotkeyAction::make(*kind, target);
}

Json toJson(const HotkeyBinding& binding) {
    return Json{{"id", binding.id.uuidString()},
                {"action", toJson(binding.action)},
                {"combo", toJson(binding.combo)}};
}

std::expected<HotkeyBinding, std::string> decodeHotkeyBinding(const Json& value) {
    const Json* actionValue = json::member(value, "action");
    if (!actionValue) return std::unexpected(std::string("Missing hotkey action"));
    auto action = decodeHotkeyAction(*actionValue);
    if (!action) return std::unexpected(action.error());
    const Json* comboValue = json::member(value, "combo");
    auto combo = comboValue ? decodeKeyCombo(*comboValue) : std::nullopt;
    if (!combo) return std::unexpected(std::string("Missing or unreadable key combination"));
    Uuid id = json::readOptionalUuid(value, "id").value_or(Uuid::random());
    return HotkeyBinding{id, *action, *combo};
}

std::vector<HotkeyBinding> lossyHotkeyBindings(const Json& list) {
    return json::lossyArray(list, [](const Json& element) { return decodeHotkeyBinding(element); });
}

std::vector<HotkeyBinding> readHotkeyBindings(const Json& object, std::string_view key) {
    const Json* list = json::member(object, key);
    return list ? lossyHotkeyBindings(*list) : std::vector<HotkeyBinding>{};
}

std::vector<HotkeyBinding> decodeHotkeyList(const Bytes& bytes) {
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
