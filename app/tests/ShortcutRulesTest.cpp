// The hotkeys page's decisions without a window: what a key press does to a recorder, the sections and
// rows built from the host, search, and each row's warning.
#include "AppTestSupport.h"
#include "KeyCodes.h"

// moc cannot read the standard concepts header these pull in.
#ifndef Q_MOC_RUN
#include "app/settings/HotkeyRows.h"
#include "app/settings/RecorderRules.h"
#endif

#include <QTest>

using namespace divezuz;
using namespace divezuz::settings;

namespace {

using apptest::keys::ctrl;
using apptest::keys::shift;
using apptest::keys::vkA;
using apptest::keys::vkDelete;
using apptest::keys::vkEscape;
using apptest::keys::vkF9;
using apptest::keys::vkForwardDelete;
using apptest::keys::vkK;

// Builds a binding with a fresh random id, so two calls for the same action still give two
// distinct bindings. The result of make is dereferenced unchecked, so kind and target have to
// belong together: switchScene comes with a scene id, toggleStream with none.
HotkeyBinding bind(HotkeyKind kind, std::uint16_t key, std::uint8_t modifiers,
                   std::optional<Uuid> target = {}) {
    return HotkeyBinding{Uuid::random(), *HotkeyAction::make(kind, target),
                         KeyCombo{key, KeyModifiers(modifiers)}};
}

// Writes a combo as its modifier symbols, a K and the decimal key code, so the text of a row does
// not depend on the keyboard layout of the machine running the test.
std::string display(const KeyCombo& combo) {
    return combo.modifiers.symbols() + "K" + std::to_string(combo.keyCode);
}

// Takes the first row with exactly this title, in section order, and gives null when there is
// none. The pointer goes into the vector passed in, so that vector has to outlive it and stay
// unchanged.
const HotkeyRow* findRow(const std::vector<HotkeySection>& sections, std::string_view title) {
    for (const auto& s : sections)
        for (const auto& r : s.rows)
            if (r.title == title) return &r;
    return nullptr;
}

} // namespace

class ShortcutRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs a table of key presses through recorderOutcome, then checks the X11 mapping that
    // supplies its key codes.
    void recorderKeys() {
        using K = RecorderOutcome::Kind;
        struct Row {
            std::optional<std::uint16_t> key;
            std::uint8_t modifiers;
            RecorderOutcome outcome;
        };
        // Three results that are easy to mix up: cancel drops the recording, report with a combo
        // assigns it, and report with nullopt clears the binding. Bare Escape cancels and bare
        // Delete clears, but with a modifier both are ordinary combos. A bare letter is reported
        // as well; the objection to it is a row warning, tested in warnings().
        const Row rows[] = {
            {vkK, ctrl | shift, {K::report, KeyCombo{vkK, KeyModifiers(ctrl | shift)}}},
            {vkEscape, 0, {K::cancel, {}}},
            {vkEscape, ctrl, {K::report, KeyCombo{vkEscape, KeyModifiers(ctrl)}}},
            {vkDelete, 0, {K::report, std::nullopt}},
            {vkForwardDelete, 0, {K::report, std::nullopt}},
            {vkDelete, shift, {K::report, KeyCombo{vkDelete, KeyModifiers(shift)}}},
            {vkA, 0, {K::report, KeyCombo{vkA, KeyModifiers()}}},
            {vkF9, 0, {K::report, KeyCombo{vkF9, KeyModifiers()}}},
            // A modifier on its own (no key position) keeps listening.
            {std::nullopt, shift, {K::keepListening, {}}},
        };
        for (const auto& row : rows)
            QVERIFY(recorderOutcome(row.key, KeyModifiers(row.modifiers)) == row.outcome);
        // X key codes are evdev + 8: 45 is K, 9 Escape, 22 BackSpace, 119 Delete, 50 Shift_L.
        QCOMPARE(keyCodeForXKeycode(45).value_or(999), vkK);
        // The fallback of 999 turns a missing mapping into a plain mismatch in the test output.
        QCOMPARE(keyCodeForXKeycode(9).value_or(999), vkEscape);
        QCOMPARE(keyCodeForXKeycode(22).value_or(999), vkDelete);
        QCOMPARE(keyCodeForXKeycode(119).value_or(999), vkForwardDelete);
        // Shift_L has no key position, which is the nullopt key of the table's last row.
        QVERIFY(!keyCodeForXKeycode(50));
        // 3 is below the offset of 8, so subtracting would give -5. The answer has to be empty and
        // not a wrapped number.
        QVERIFY(!keyCodeForXKeycode(3));
    }

    void sectionsAndSearch() {
        HotkeyRowsInput empty;
        empty.display = display;
        auto sections = hotkeySections(empty);
        // With no targets there are no scene or audio sections, which leaves the two that do not
        // depend on the collection.
        QCOMPARE(sections.size(), std::size_t(2));
        QCOMPARE(sections[0].title, std::string("Studio Mode"));
        QCOMPARE(sections[0].rows.size(), std::size_t(2));
        QCOMPARE(sections[1].rows.size(), std::size_t(9));

        HotkeyRowsInput input;
        input.display = display;
        // The id in gone is bound below but is not among the targets, like a binding whose scene
        // was deleted.
        Uuid intro = Uuid::random(), mic = Uuid::random(), gone = Uuid::random();
        input.targets.scenes = {{intro, "Intro"}};
        input.targets.audioInputs = {{mic, "Mic"}};
        input.bindings = {bind(HotkeyKind::switchScene, vkF9, ctrl | shift, intro),
                          bind(HotkeyKind::switchScene, vkK, ctrl, gone)};
        auto all = hotkeySections(input);
        // One scene and one audio input bring the two fixed sections up to four; the binding to
        // the deleted scene adds none.
        QCOMPARE(all.size(), std::size_t(4));
        QCOMPARE(all[3].title, std::string("Audio"));
        QCOMPARE(all[3].rows.size(), std::size_t(5));

        // Case is ignored, and a query naming a section keeps all five of its rows, as many as
        // without a query.
        input.query = "aUDio";
        auto audio = hotkeySections(input);
        QVERIFY(!audio.empty() && audio[0].title == "Audio" && audio[0].rows.size() == 5);
        // A query of nothing but blanks counts as no query, so all four sections return.
        input.query = " \t ";
        QCOMPARE(hotkeySections(input).size(), std::size_t(4));
        // Blanks around the word are trimmed before matching, so this finds the single row of the
        // scene Intro.
        input.query = "  intro ";
        auto intros = hotkeySections(input);
        QCOMPARE(intros.size(), std::size_t(1));
        QCOMPARE(intros[0].rows.size(), std::size_t(1));
        // A modifier word matches the rows whose binding uses it.
        input.query = "Ctrl+Shift";
        // Only the F9 binding has both modifiers. The other one is Ctrl alone and its scene is
        // gone, so one section is left.
        auto byCombo = hotkeySections(input);
        QCOMPARE(byCombo.size(), std::size_t(1));
        QCOMPARE(byCombo[0].title, std::string("Scenes"));
        input.query = " zzz ";
        QVERIFY(hotkeySections(input).empty());
        // The message quotes the query as typed, outer blanks included, although the search itself
        // trims them.
        QCOMPARE(noMatchText(" zzz "), std::string("No hotkeys match “ zzz ”."));
    }

    // Gives each kind of warning its own binding: stream and replay share Ctrl+Shift+K, bare has
    // no modifier, menu repeats a menu shortcut, and failed has a registration error stored under
    // its binding id.
    void warnings() {
        HotkeyRowsInput input;
        input.display = display;
        auto stream = bind(HotkeyKind::toggleStream, vkK, ctrl | shift);
        auto replay = bind(HotkeyKind::saveReplay, vkK, ctrl | shift);
        auto bare = bind(HotkeyKind::transition, vkA, 0);
        auto menu = bind(HotkeyKind::toggleStudioMode, vkF9, ctrl);
        auto failed = bind(HotkeyKind::startRecording, vkF9, ctrl | shift);
        input.bindings = {stream, replay, bare, menu, failed};
        input.menuShortcuts = {{KeyCombo{vkF9, KeyModifiers(ctrl)}, "Studio Mode"}};
        input.registrationFailures = {{failed.id, "In use by another app"}};
        auto sections = hotkeySections(input);
        // These actions have no target, so their titles come out right from an empty target list
        // and match the row titles.
        const HotkeyRow* s = findRow(sections, stream.action.title({}));
        const HotkeyRow* r = findRow(sections, replay.action.title({}));
        QVERIFY(s && r);
        QCOMPARE(s->warning.value_or(""),
                 "Also assigned to “" + r->title + "”. Neither works until one changes.");
        QCOMPARE(r->warning.value_or(""),
                 "Also assigned to “" + s->title + "”. Neither works until one changes.");
        QCOMPARE(findRow(sections, bare.action.title({}))->warning.value_or(""),
                 std::string("Add Ctrl, Alt or Super. Without one, the key would stop typing in every app."));
        QCOMPARE(findRow(sections, menu.action.title({}))->warning.value_or(""),
                 std::string("Replaces the menu shortcut for “Studio Mode”."));
        // The failure text goes in without a full stop and the row adds one.
        QCOMPARE(findRow(sections, failed.action.title({}))->warning.value_or(""),
                 std::string("In use by another app."));
        // A row with no binding has nothing to warn about.
        QVERIFY(!findRow(sections, "Stop Recording")->warning);

        // Two bindings of one action: the row shows (and edits) the first.
        auto first = bind(HotkeyKind::saveReplay, vkF9, ctrl | shift);
        auto second = bind(HotkeyKind::saveReplay, vkK, ctrl | shift);
        HotkeyRowsInput twice;
        twice.bindings = {first, second};
        auto rows = hotkeySections(twice);
        // Both bindings share one row title, so the combo tells which was taken: the order in the
        // vector decides, and F9 comes first.
        QVERIFY(findRow(rows, first.action.title({}))->combo == first.combo);
    }
};

DIVEZUZ_APP_SUITE(ShortcutRulesTest);
#include "ShortcutRulesTest.moc"
