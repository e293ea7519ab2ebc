/*
 * Checks the hotkey model from the modifier bits up to the rules that decide which bindings may be
 * registered. Modifiers and a key code form a combo, a combo and an action form a binding, and
 * lists of bindings are read from JSON, titled, pruned and compared for conflicts. Reading is
 * lenient: a bad entry is dropped while its neighbours survive. Key names come from a built-in
 * table unless a process-wide provider is installed, so a test that installs one has to remove it
 * again.
 */
#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "VavirAzozuzOda/hotkeys/KeyNames.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <map>

using namespace divezuz;

namespace {

// These aliases follow the labels the user sees, which differ from the constant names: the control
// bit is shown as "Super" and the command bit as "Ctrl". Saved JSON uses the constant names, so a
// combo built with ctrl is written as "command".
constexpr std::uint8_t super = KeyModifiers::control;
constexpr std::uint8_t alt = KeyModifiers::option;
constexpr std::uint8_t shift = KeyModifiers::shift;
constexpr std::uint8_t ctrl = KeyModifiers::command;

KeyCombo combo(std::uint16_t code, std::uint8_t mods = 0) {
    return KeyCombo{code, KeyModifiers(mods)};
}

/// Installs a provider for one test and removes it afterwards.
struct ProviderScope {
    // The lambda keeps its own copy of the map, because the provider outlives this constructor.
    // The destructor clears the provider instead of restoring an earlier one, so scopes must not
    // be nested.
    explicit ProviderScope(std::map<std::uint16_t, std::string> names) {
        KeyNames::setProvider([names](std::uint16_t code) -> std::optional<std::string> {
            auto it = names.find(code);
            if (it == names.end()) return std::nullopt;
            return it->second;
        });
    }
    ~ProviderScope() { KeyNames::setProvider(nullptr); }
};

// The result of make is dereferenced unchecked, so a kind that needs a target must be given one
// here. The random id makes two bindings with the same kind and keys distinct.
HotkeyBinding binding(HotkeyKind kind, KeyCombo keys, std::optional<Uuid> target = std::nullopt) {
    return HotkeyBinding{Uuid::random(), *HotkeyAction::make(kind, target), keys};
}

} // namespace

TEST(KeyModifiers, EncodingsAndStringsTable) {
    struct Row {
        std::uint8_t raw;
        std::uint32_t carbon;
        std::uint64_t event;
        const char* symbols;
        const char* spoken;
    };
    // The Carbon and event values are sums of one bit per modifier: alt gives 0x800 and ctrl
    // 0x100, hence 0x900 for the pair. The text order is fixed as Ctrl, Alt, Shift, Super,
    // whatever the order of the bits.
    const Row rows[] = {
        {0, 0, 0, "", ""},
        {super, 0x1000, 0x40000, "Super+", "Super-"},
        {alt | ctrl, 0x900, 0x180000, "Ctrl+Alt+", "Ctrl-Alt-"},
        {shift | ctrl, 0x300, 0x120000, "Ctrl+Shift+", "Ctrl-Shift-"},
        {0x0F, 0x1B00, 0x1E0000, "Ctrl+Alt+Shift+Super+", "Ctrl-Alt-Shift-Super-"},
    };
    for (const auto& row : rows) {
        KeyModifiers mods(row.raw);
        EXPECT_EQ(mods.carbonModifiers(), row.carbon) << int(row.raw);
        EXPECT_EQ(mods.eventModifierFlags(), row.event) << int(row.raw);
        EXPECT_EQ(KeyModifiers::fromCarbon(row.carbon | 0x4000), mods) << "unknown bits are ignored";
        EXPECT_EQ(KeyModifiers::fromEventFlags(row.event | 0x10000 | 0x800000), mods)
            << "caps lock, fn dropped";
        EXPECT_EQ(mods.symbols(), row.symbols);
        EXPECT_EQ(mods.spokenPrefix(), row.spoken);
    }
    EXPECT_EQ(KeyCombo::fromEventFlags(3, 0x120000), combo(3, shift | ctrl));
    // The constructor masks its input to the four known bits, so equality does not depend on stray
    // high bits.
    EXPECT_EQ(KeyModifiers(0xFF).rawValue, 0x0F);
}

TEST(KeyNames, BuiltInNamesTable) {
    // Codes without a name fall back to "Key" and two hexadecimal digits: 110 is 0x6E and gives
    // "Key 6E". Function key codes do not run in order, as F1 is 122 and F2 is 120, so they cannot
    // be computed from the number.
    const std::pair<std::uint16_t, const char*> rows[] = {
        {0, "A"},        {6, "Z"},      {29, "0"},       {10, "\u00A7"}, {36, "\u21A9"},  {49, "Space"},
        {123, "\u2190"}, {114, "Help"}, {65, "Num ."},   {92, "Num 9"},  {122, "F1"},     {120, "F2"},
        {64, "F17"},     {90, "F20"},   {110, "Key 6E"}, {52, "Key 34"}, {255, "Key FF"},
    };
    for (const auto& [code, name] : rows)
        EXPECT_EQ(KeyNames::builtInName(code), name) << code;
    // Counting over 256 codes catches a key wrongly added to the set as well as one left out.
    int functionKeys = 0;
    for (int code = 0; code < 256; ++code)
        functionKeys += KeyNames::isFunctionKey(static_cast<std::uint16_t>(code));
    EXPECT_EQ(functionKeys, 20);
    // Codes 0 to 50 are 51 values; without 36, 48 and 49 there remain the 48 expected here.
    auto layout = KeyNames::layoutDependentKeys();
    EXPECT_EQ(layout.size(), 48u);
    EXPECT_EQ(layout.front(), 0);
    EXPECT_EQ(layout.back(), 50);
    for (auto excluded : {36, 48, 49})
        EXPECT_EQ(std::ranges::find(layout, excluded), layout.end());
}

TEST(KeyCombo, DisplayAndSpokenStringsWithAndWithoutProvider) {
    EXPECT_EQ(combo(0, alt | ctrl).displayString(), "Ctrl+Alt+A");
    EXPECT_EQ(combo(122, super).displayString(), "Super+F1");
    EXPECT_EQ(combo(49).displayString(), "Space");
    EXPECT_EQ(combo(36, shift | ctrl).spokenString(), "Ctrl-Shift-Return");
    EXPECT_EQ(combo(96, super).spokenString(), "Super-F5");
    EXPECT_EQ(combo(0).spokenString(), "A");
    // A naming function passed in directly is taken at its word, so its empty answer leaves just
    // the prefix. An empty answer from the installed provider, checked below, falls back to the
    // built-in name instead.
    EXPECT_EQ(combo(0, ctrl).displayString([](std::uint16_t) { return std::string(); }), "Ctrl+");

    // Installed halfway on purpose: the expectations above need the built-in names, and those
    // below run with the provider until the scope ends.
    ProviderScope layout({{6, "Y"}, {16, "Z"}, {0, ""}, {36, "Enter"}});
    EXPECT_EQ(combo(6, ctrl).displayString(), "Ctrl+Y");
    EXPECT_EQ(combo(0).displayString(), "A") << "an empty answer keeps the built-in name";
    EXPECT_EQ(combo(1).displayString(), "S") << "no answer keeps the built-in name";
    EXPECT_EQ(combo(36).spokenString(), "Return") << "the spoken table wins over the provider";
    EXPECT_EQ(combo(16).spokenString(), "Z");
}

TEST(KeyCombo, FunctionKeysAndCommandLikeModifiers) {
    EXPECT_TRUE(combo(96).isFunctionKey());
    EXPECT_TRUE(combo(96, shift).isFunctionKey());
    // Shift does not count as command-like, since a shifted key still types a character.
    EXPECT_FALSE(combo(96, shift).hasCommandLikeModifier());
    EXPECT_FALSE(combo(0).isFunctionKey());
    for (auto mod : {super, alt, ctrl})
        EXPECT_TRUE(combo(0, mod).hasCommandLikeModifier());
}

TEST(KeyCombo, PersistedFormTable) {
    struct Row {
        const char* json;
        std::optional<KeyCombo> expected;
    };
    // A missing, non-integer or too large key code rejects the combo, while bad modifiers merely
    // leave it without any. The number 300 does not fit in eight bits and is dropped whole;
    // masking it would have given 12, which is a set of modifiers nobody chose. Names are
    // case-sensitive, repeats merge and unknown names are skipped.
    const Row rows[] = {
        {R"({"keyCode": 96, "modifiers": ["control", "shift"]})", combo(96, super | shift)},
        {R"({"keyCode": 1, "modifiers": 9})", combo(1, super | ctrl)},
        {R"({"keyCode": 1, "modifiers": 255})", combo(1, 0x0F)},
        {R"({"keyCode": 1, "modifiers": 300})", combo(1)},
        {R"({"keyCode": 1, "modifiers": "shift"})", combo(1)},
        {R"({"keyCode": 1, "modifiers": ["Control"]})", combo(1)},
        {R"({"keyCode": 1, "modifiers": ["shift", "shift", "hyper"]})", combo(1, shift)},
        {R"({"keyCode": 1})", combo(1)},
        {R"({"modifiers": ["shift"]})", std::nullopt},
        {R"({"keyCode": "1"})", std::nullopt},
        {R"({"keyCode": 65536})", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(decodeKeyCombo(*json::parse(row.json)), row.expected) << row.json;

    // The names are written in a fixed order, so equal combos give identical text and the dump can
    // be compared as a string.
    Json written = toJson(combo(96, ctrl | super | shift | alt));
    EXPECT_EQ(written.dump(), R"({"keyCode":96,"modifiers":["control","option","shift","command"]})");
    EXPECT_EQ(toJson(combo(5)).dump(), R"({"keyCode":5,"modifiers":[]})");
}

TEST(HotkeyAction, KindsTargetsAndMake) {
    EXPECT_EQ(allHotkeyKinds.size(), 20u);
    int targeted = 0;
    for (auto kind : allHotkeyKinds) {
        EXPECT_EQ(hotkeyKindFromString(toString(kind)), kind);
        // The bool adds 0 or 1, so the sum is the number of kinds that need a target.
        targeted += needsTarget(kind);
        EXPECT_EQ(isHeld(kind), kind == HotkeyKind::pushToTalk || kind == HotkeyKind::pushToMute);
    }
    EXPECT_EQ(targeted, 9);
    // Pins a position in the list, so that inserting or moving a kind is noticed.
    EXPECT_EQ(allHotkeyKinds[17], HotkeyKind::togglePauseRecording);
    EXPECT_FALSE(hotkeyKindFromString("ToggleStream"));
    EXPECT_FALSE(HotkeyAction::make(HotkeyKind::mute));
    auto id = Uuid::random();
    // A target given to a kind that takes none is discarded, not treated as an error. The reverse
    // case, a mute without a target, yields no action.
    EXPECT_EQ(HotkeyAction::make(HotkeyKind::transition, id)->targetID(), std::nullopt);
    EXPECT_EQ(HotkeyAction::make(HotkeyKind::mute, id)->targetID(), id);
}

TEST(HotkeyBinding, LossyListReading) {
    auto mic = Uuid::random();
    // Six entries, of which the first and last survive. The others fail in turn on an unknown
    // kind, a missing target, a missing combo and a combo without a key code.
    std::string text = R"([
        {"id": "not-a-uuid", "action": {"kind": "toggleStream", "id": ")" +
                       mic.uuidString() + R"("},
         "combo": {"keyCode": 96, "modifiers": ["control"]}},
        {"action": {"kind": "dance"}, "combo": {"keyCode": 1}},
        {"action": {"kind": "mute"}, "combo": {"keyCode": 1}},
        {"action": {"kind": "transition"}},
        {"action": {"kind": "transition"}, "combo": {"modifiers": []}},
        {"id": ")" + mic.uuidString() +
                       R"(", "action": {"kind": "pushToTalk", "id": ")" + mic.uuidString() +
                       R"("}, "combo": {"keyCode": 96, "modifiers": ["command"]}}
    ])";
    auto list = decodeHotkeyList(Bytes(text.begin(), text.end()));
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].action.kind(), HotkeyKind::toggleStream);
    EXPECT_EQ(list[0].action.targetID(), std::nullopt) << "a stray id on an untargeted kind is ignored";
    EXPECT_NE(list[0].id, Uuid()) << "a malformed id gets a fresh one";
    EXPECT_EQ(list[1].id, mic);
    EXPECT_EQ(list[1].action.targetID(), mic);

    EXPECT_EQ(decodeHotkeyAction(*json::parse(R"({"kind": "dance"})")).error(),
              "Unknown hotkey action dance");
    // Settings whose "hotkeys" value is an object, a string or absent read as an empty list. The
    // same holds below for bytes that are not an array or are cut short.
    for (const char* settings : {R"({"hotkeys": {"a": 1}})", R"({"hotkeys": "x"})", R"({})"})
        EXPECT_TRUE(readHotkeyBindings(*json::parse(settings), "hotkeys").empty()) << settings;
    EXPECT_TRUE(decodeHotkeyList(Bytes{'{', '}'}).empty());
    EXPECT_TRUE(decodeHotkeyList(Bytes{'[', '1'}).empty());

    // Written back: no "id" on untargeted actions, upper-case targets, and it reads back equal.
    Json written = toJson(list);
    EXPECT_FALSE(written[0]["action"].contains("id"));
    EXPECT_EQ(written[1]["action"]["id"], mic.uuidString());
    // Ids take part in equality, so this also shows that the fresh id given to the first entry was
    // written out; otherwise the second reading would have made another.
    EXPECT_EQ(lossyHotkeyBindings(written), list);
}

TEST(HotkeyBinding, EqualityTitlesAndPruning) {
    auto a = binding(HotkeyKind::transition, combo(1, ctrl));
    auto b = a;
    b.id = Uuid::random();
    // The two differ in nothing but their id, and that is enough to make them unequal.
    EXPECT_NE(a, b);

    auto scene = Uuid::random(), mic = Uuid::random(), layer = Uuid::random();
    // Scenes, sources and layers are kept in separate lists, and a layer also carries the name of
    // its scene, which its title puts in front.
    HotkeyTargetNames names{{{scene, "Intro"}}, {{mic, "Mic"}}, {{layer, "Group \u25B8 Logo", "Intro"}}};
    struct Row {
        HotkeyKind kind;
        std::optional<Uuid> target;
        const char* title;
    };
    // A target is looked up in the list that belongs to the kind. The microphone's id therefore
    // finds nothing when used as a scene and reads as "Removed scene", though the same id is known
    // as a source.
    const Row rows[] = {
        {HotkeyKind::switchScene, scene, "Switch to Intro"},
        {HotkeyKind::switchScene, mic, "Switch to Removed scene"},
        {HotkeyKind::toggleMute, mic, "Mute/Unmute: Mic"},
        {HotkeyKind::toggleMute, scene, "Mute/Unmute: Removed source"},
        {HotkeyKind::showLayer, layer, "Show: Intro \u25B8 Group \u25B8 Logo"},
        {HotkeyKind::showLayer, mic, "Show: Removed layer"},
        {HotkeyKind::pushToMute, layer, "Push-to-mute: Removed source"},
        {HotkeyKind::toggleReplayBuffer, std::nullopt, "Start/Stop Replay Buffer"},
        {HotkeyKind::togglePauseRecording, std::nullopt, "Pause/Resume Recording"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HotkeyAction::make(row.kind, row.target)->title(names), row.title);

    std::vector<HotkeyBinding> bindings = {
        binding(HotkeyKind::switchScene, combo(1, ctrl), scene),
        binding(HotkeyKind::saveReplay, combo(2, ctrl)),
        binding(HotkeyKind::pushToTalk, combo(3, ctrl), Uuid::random()),
        binding(HotkeyKind::hideLayer, combo(4, ctrl), layer),
    };
    // The push-to-talk binding points at an unknown id and is dropped. The others keep their
    // order, so the old index 3 becomes 2, and the replay binding stays because it has no target
    // to lose.
    auto kept = HotkeyBinding::keepingLiveTargets(bindings, names);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1], bindings[1]);
    EXPECT_EQ(kept[2], bindings[3]);
    // With no names at all every targeted binding goes, which leaves the replay one.
    auto untargeted = HotkeyBinding::keepingLiveTargets(bindings, {});
    ASSERT_EQ(untargeted.size(), 1u);
    EXPECT_EQ(untargeted[0], bindings[1]);
}

TEST(HotkeyRules, ConflictTable) {
    using C = HotkeyConflict;
    auto quit = binding(HotkeyKind::transition, combo(12, ctrl));
    auto plainA = binding(HotkeyKind::transition, combo(0));
    auto shiftA = binding(HotkeyKind::transition, combo(0, shift));
    auto plainF5 = binding(HotkeyKind::transition, combo(96));
    auto x1 = binding(HotkeyKind::startStream, combo(7, super | alt));
    auto x2 = binding(HotkeyKind::stopStream, combo(7, super | alt));
    auto save = binding(HotkeyKind::saveReplay, combo(1, ctrl));
    auto menuOnly = binding(HotkeyKind::toggleStream, combo(17, shift | ctrl));
    auto free = binding(HotkeyKind::toggleStudioMode, combo(101, shift | ctrl));
    KeyComboTitles menu = {{combo(1, ctrl), "Save"}, {combo(17, shift | ctrl), "Start Streaming"}};

    // Nine bindings go in and seven come back: one without conflicts has no entry, rather than an
    // empty list. Shift alone does not save a plain key from the modifier rule, while F5 needs no
    // modifier.
    auto found = HotkeyRules::conflicts({quit, plainA, shiftA, plainF5, x1, x2, save, menuOnly, free}, menu);
    EXPECT_EQ(found[quit.id], (std::vector{C::system("Quit")}));
    EXPECT_EQ(found[plainA.id], (std::vector{C::noModifier()}));
    EXPECT_EQ(found[shiftA.id], (std::vector{C::noModifier()}));
    EXPECT_EQ(found[x1.id], (std::vector{C::duplicate(x2.id)}));
    EXPECT_EQ(found[x2.id], (std::vector{C::duplicate(x1.id)}));
    // One combo can collect several conflicts, with the system one listed before the menu one.
    EXPECT_EQ(found[save.id], (std::vector{C::system("Save"), C::menu("Save")}));
    EXPECT_EQ(found[menuOnly.id], (std::vector{C::menu("Start Streaming")}));
    EXPECT_FALSE(found.contains(plainF5.id));
    EXPECT_FALSE(found.contains(free.id));
    EXPECT_EQ(found.size(), 7u);

    // System, duplicate and modifier conflicts keep a binding out. A menu conflict does not, so
    // menuOnly stays, and the result follows the input order.
    auto registrable =
        HotkeyRules::registrable({quit, plainA, shiftA, plainF5, x1, x2, save, menuOnly, free}, menu);
    EXPECT_EQ(registrable, (std::vector{plainF5, menuOnly, free}));

    auto x3 = binding(HotkeyKind::transition, combo(7, super | alt));
    // With three equal combos, a binding lists both others in input order, not just the first
    // match.
    auto three = HotkeyRules::conflicts({x1, x2, x3}, {});
    EXPECT_EQ(three[x2.id], (std::vector{C::duplicate(x1.id), C::duplicate(x3.id)}));
    EXPECT_TRUE(HotkeyRules::conflicts({}, {}).empty());
    EXPECT_TRUE(HotkeyRules::registrable({}, {}).empty());
    EXPECT_TRUE(HotkeyRules::isRegistrable({}));
}

TEST(HotkeyRules, ReservedTableIsExactAndMessagesRead) {
    const auto& reserved = HotkeyRules::systemReserved();
    EXPECT_EQ(reserved.size(), 64u);
    EXPECT_EQ(reserved.at(combo(12, ctrl)), "Quit");
    EXPECT_EQ(reserved.at(combo(48, alt)), "Switch Applications");
    EXPECT_EQ(reserved.at(combo(118, alt)), "Close Window");
    EXPECT_EQ(reserved.at(combo(117, alt | ctrl)), "Log Out");
    EXPECT_EQ(reserved.at(combo(37, super)), "Lock Screen");
    EXPECT_EQ(reserved.at(combo(123, alt | ctrl)), "Switch to Workspace Left");
    EXPECT_EQ(reserved.at(combo(111, alt | ctrl)), "Switch to Console") << "Ctrl+Alt+F12";
    // The lookup needs the exact modifier set: Ctrl with key 12 is reserved, Ctrl+Alt with key 12
    // is not.
    EXPECT_FALSE(reserved.contains(combo(12, alt | ctrl))) << "one modifier more is free";
    EXPECT_FALSE(reserved.contains(combo(0))) << "no row is left empty";

    // These stand for the lookup from a binding's id to its title. When it has no answer, the
    // duplicate message speaks of "another hotkey" instead.
    auto named = [](const Uuid&) -> std::optional<std::string> { return "Start Streaming"; };
    auto unnamed = [](const Uuid&) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(HotkeyConflict::system("Quit").message(unnamed), "Reserved by Linux (Quit).");
    EXPECT_EQ(HotkeyConflict::duplicate(Uuid()).message(unnamed),
              "Also assigned to another hotkey. Neither works until one changes.");
    EXPECT_EQ(HotkeyConflict::duplicate(Uuid()).message(named),
              "Also assigned to \u201CStart Streaming\u201D. Neither works until one changes.");
    EXPECT_EQ(HotkeyConflict::menu("Save").message(unnamed),
              "Replaces the menu shortcut for \u201CSave\u201D.");
    EXPECT_EQ(HotkeyConflict::noModifier().message(unnamed),
              "Add Ctrl, Alt or Super. Without one, the key would stop typing in every app.");
    EXPECT_FALSE(HotkeyConflict::menu("Save").isBlocking());
}
