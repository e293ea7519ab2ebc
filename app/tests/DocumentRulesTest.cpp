// What the collections-and-profiles sheet and its panels decide without a window: names of new and
// duplicated entries, renames, the buttons, rows and context menu (with the live lock and the last entry
// kept), the delete confirmation, the statuses of imports, exports and deletes, and which file an import
// reads.
#include "AppTestSupport.h"

#include "app/documents/CollectionsSheetRules.h"
#include "app/documents/DocumentTexts.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::documents;

namespace {

// Each entry gets its own random ID, so entries with equal names remain distinct. The date is the
// same default for all.
LibraryEntry entry(std::string name) {
    return {Uuid::random(), std::move(name), Date{}};
}

std::vector<LibraryEntry> library(const std::vector<const char*>& names) {
    std::vector<LibraryEntry> out;
    for (const char* name : names)
        out.push_back(entry(name));
    return out;
}

// Builds a sheet whose first entry is both active and selected. The list must not be empty,
// because front() is read from it.
SheetFacts facts(DocumentMode mode, std::vector<LibraryEntry> entries, bool live = false) {
    SheetFacts f;
    f.mode = mode;
    // Has to come before the next move, which leaves the parameter without its entries.
    f.activeID = entries.front().id;
    f.entries = std::move(entries);
    f.isLive = live;
    f.selection = f.activeID;
    return f;
}

} // namespace

class DocumentRulesTest : public QObject {
    Q_OBJECT
private slots:
    void names() {
        struct Case {
            std::vector<const char*> listed;
            const char* wantNew;
        };
        // The lowest free number is taken: with "Untitled" and "Untitled 3" listed the result is
        // "Untitled 2", not 4. The bare name counts as the first, so numbering begins at 2.
        const Case cases[] = {
            {{"Main"}, "Untitled"},
            {{"Untitled", "Untitled 2"}, "Untitled 3"},
            {{"untitled"}, "Untitled 2"}, // taken in any letter case
            {{"Untitled", "Untitled 3"}, "Untitled 2"},
        };
        for (const Case& c : cases)
            QCOMPARE(apptest::q(newEntryName(library(c.listed))), QString::fromUtf8(c.wantNew));
        // "main 2" blocks "Main 2" because letter case is ignored, so the copy of "Main" becomes
        // "Main 3". Nothing blocks "Show 2".
        auto listed = library({"Main", "Show", "main 2"});
        QCOMPARE(apptest::q(duplicateName(listed[0], listed)), QStringLiteral("Main 3"));
        QCOMPARE(apptest::q(duplicateName(listed[1], listed)), QStringLiteral("Show 2"));
    }

    void renames() {
        const LibraryEntry show = entry("Show");
        // White space at both ends is cut before the name is judged, while the space inside the
        // name stays.
        QCOMPARE(renameResult("  Late Show\n", show), std::optional<std::string>("Late Show"));
        // An empty result means there is nothing to rename, here because no text is left after
        // trimming.
        QCOMPARE(renameResult(" \t\n", show), std::nullopt);
        QCOMPARE(renameResult("Show", show), std::nullopt);
        // Only the exact name is "unchanged": a change of case is a rename.
        QCOMPARE(renameResult("show", show), std::optional<std::string>("show"));
    }

    void buttonsRowsAndLock() {
        // One row gives the expected outcome for a mode and live state. The newEnabled column also
        // stands for Duplicate, and the two delete columns tell the active entry from the other.
        struct Case {
            DocumentMode mode;
            bool live;
            const char* chip;
            bool newEnabled, switchToOther, deleteActive, deleteOther;
            const char* help;
        };
        const char* normalHelp = "Make the selected one active (Return or double-click)";
        // Being live changes nothing for collections. For profiles it blocks New, Duplicate,
        // switching and deleting the one on air, yet the other profile can still be deleted.
        const Case cases[] = {
            {DocumentMode::collections, false, "ACTIVE", true, true, true, true, normalHelp},
            {DocumentMode::collections, true, "ACTIVE", true, true, true, true, normalHelp},
            {DocumentMode::profiles, false, "ACTIVE", true, true, true, true, normalHelp},
            {DocumentMode::profiles, true, "ON AIR", false, false, false, true,
             "Stop streaming to switch profiles"},
        };
        for (const Case& c : cases) {
            // Two entries are listed so that the rule about keeping the last one does not affect
            // the delete results.
            SheetFacts f = facts(c.mode, library({"Main", "Other"}), c.live);
            const auto rows = rowLooks(f);
            QCOMPARE(rows[0].chip, std::optional<std::string>(c.chip));
            // Only the active row carries a chip, even while live.
            QCOMPARE(rows[1].chip, std::nullopt);
            QCOMPARE(apptest::q(rows[0].accessibleName), QStringLiteral("Main, active"));
            QCOMPARE(apptest::q(rows[1].accessibleName), QStringLiteral("Other"));
            QCOMPARE(canDelete(f, f.entries[0]), c.deleteActive);
            QCOMPARE(canDelete(f, f.entries[1]), c.deleteOther);
            QCOMPARE(switchGoesThrough(f, f.entries[1].id), c.switchToOther);
            // Switching to the entry that is already active is refused in every row of the table,
            // live or not.
            QVERIFY(!switchGoesThrough(f, f.entries[0].id));

            SheetButtons b = sheetButtons(f);
            QCOMPARE(b.newEnabled, c.newEnabled);
            QCOMPARE(b.duplicateEnabled, c.newEnabled);
            // Rename and Export stay available on a live profile too.
            QVERIFY(b.renameEnabled && b.exportEnabled);
            QVERIFY(!b.switchEnabled); // the active entry is selected
            QCOMPARE(apptest::q(b.switchHelp), QString::fromUtf8(c.help));
            // Moves the selection to the inactive entry. The buttons are a snapshot of the facts,
            // so they must be computed again after each change to f.
            f.selection = f.entries[1].id;
            b = sheetButtons(f);
            QCOMPARE(b.switchEnabled, c.switchToOther);
            QCOMPARE(b.deleteEnabled, c.deleteOther);
            // An open name field takes Return and Escape, and Switch waits.
            f.renaming = f.entries[1].id;
            b = sheetButtons(f);
            QVERIFY(!b.switchEnabled && !b.keysBound);
            // The edit field belongs to the row whose ID is being renamed, and the other row keeps
            // its plain look.
            QVERIFY(rowLooks(f)[1].editing && !rowLooks(f)[0].editing);
        }
        // Nothing selected (or a selection no longer listed): only New and Import work.
        SheetFacts f = facts(DocumentMode::collections, library({"Main", "Other"}));
        // A fresh random ID matches no listed entry, which is how a selection looks after its
        // entry has gone.
        f.selection = Uuid::random();
        const SheetButtons b = sheetButtons(f);
        QVERIFY(!selectedEntry(f));
        QVERIFY(b.newEnabled && !b.duplicateEnabled && !b.renameEnabled && !b.deleteEnabled &&
                !b.exportEnabled);
        // The last entry is kept, live or not.
        for (DocumentMode mode : {DocumentMode::collections, DocumentMode::profiles}) {
            // The entry is not live, so the refusal can only come from its being alone in the
            // list.
            SheetFacts one = facts(mode, library({"Main"}));
            QVERIFY(!canDelete(one, one.entries[0]));
            QVERIFY(!sheetButtons(one).deleteEnabled);
        }
    }

    void contextMenu() {
        SheetFacts f = facts(DocumentMode::profiles, library({"Main", "Other"}), true);
        // An unknown entry, or a click that hit no row, gives an empty menu rather than one with
        // disabled items.
        QVERIFY(documents::contextMenu(f, Uuid::random()).empty());
        QVERIFY(documents::contextMenu(f, std::nullopt).empty());
        auto menu = documents::contextMenu(f, f.entries[1].id);
        QStringList titles;
        QList<bool> enabled;
        for (const MenuItem& item : menu) {
            titles << apptest::q(item.title);
            enabled << item.enabled;
        }
        // The untitled item at index 4 takes a place of its own, which makes "Delete…" item 5. The
        // checks by index further down rely on this order.
        QCOMPARE(titles, (QStringList{"Switch to “Other”", "Rename", "Duplicate", "Export…", "", "Delete…"}));
        // For the inactive profile during a stream, Switch and Duplicate are off, while Rename,
        // Export and Delete stay on.
        QCOMPARE(enabled, (QList<bool>{false, true, false, true, true, true}));
        f.isLive = false;
        // The menu is built anew for the active entry after the stream has ended: Duplicate and
        // Delete work again, and Switch is off for a different reason.
        menu = documents::contextMenu(f, f.entries[0].id);
        QVERIFY(!menu[0].enabled); // already active
        QVERIFY(menu[2].enabled && menu[5].enabled);
    }

    void deleteConfirmations() {
        auto collection = deleteConfirmation(DocumentMode::collections, "Main");
        QCOMPARE(apptest::q(collection.title), QStringLiteral("Delete the scene collection “Main”?"));
        // The two messages differ because different things are lost: scenes and sources here,
        // encoding settings, destinations and stream keys for a profile.
        QCOMPARE(apptest::q(collection.message),
                 QStringLiteral("Its scenes and sources are removed. This can't be undone."));
        auto profile = deleteConfirmation(DocumentMode::profiles, "Studio");
        QCOMPARE(apptest::q(profile.title), QStringLiteral("Delete the profile “Studio”?"));
        QCOMPARE(apptest::q(profile.message),
                 QStringLiteral("Its encoding settings and destinations are removed, with "
                                "their stream keys. This can't be undone."));
    }

    void statuses() {
        // Each pair holds the status received and the one wanted. An import is named by its last
        // path part without the extension, so "/home/u/Old.rurezovscenes/" gives "Old" in spite of
        // the closing slash, while an export keeps the full file name. The flag is true only for
        // the two failures, and only a finished export carries a path.
        const std::pair<DocumentStatus, DocumentStatus> cases[] = {
            {importedStatus("/home/u/Show.divezuzscenes"), {"Imported “Show”.", false, std::nullopt}},
            {importedStatus("/home/u/Old.rurezovscenes/"), {"Imported “Old”.", false, std::nullopt}},
            {importedStatus("/home/u/Studio.divezuzprofile"), {"Imported “Studio”.", false, std::nullopt}},
            {importedStatus("/tmp/bare.json"), {"Imported “bare”.", false, std::nullopt}},
            {importFailedStatus("This is not a Divezuz scene collection."),
             {"Couldn't import: This is not a Divezuz scene collection.", true, std::nullopt}},
            {exportedStatus("/out/Studio.divezuzprofile"),
             {"Exported to Studio.divezuzprofile.", false,
              std::filesystem::path("/out/Studio.divezuzprofile")}},
            {exportFailedStatus("That item no longer exists."),
             {"Couldn't export: That item no longer exists.", true, std::nullopt}},
            {deletedStatus("Main 2"), {"Deleted “Main 2”.", false, std::nullopt}},
        };
        for (const auto& [got, want] : cases) {
            // The text is compared first because a mismatch then prints both strings. The full
            // comparison after it covers the remaining fields but reports only that they differ.
            QCOMPARE(apptest::q(got.text), apptest::q(want.text));
            QVERIFY(got == want);
        }
    }

    void panels() {
        const PanelTexts importProfile = importPanel(DocumentMode::profiles);
        QCOMPARE(apptest::q(importProfile.title), QStringLiteral("Import Profile"));
        // The filter also accepts the second profile extension and bare JSON files, while an
        // export suggests only the divezuzprofile name.
        QCOMPARE(apptest::q(importProfile.filter),
                 QStringLiteral("Profiles (*.divezuzprofile *.rurezovprofile *.json)"));
        QCOMPARE(apptest::q(importPanel(DocumentMode::collections).title),
                 QStringLiteral("Import Scene Collection"));
        const PanelTexts exportProfile = exportPanel(DocumentMode::profiles, "Studio");
        QCOMPARE(apptest::q(exportProfile.title), QStringLiteral("Export “Studio”"));
        QCOMPARE(apptest::q(exportProfile.suggestedName), QStringLiteral("Studio.divezuzprofile"));

        // A bundle's manifest stands for the bundle; any other JSON file is read as it is.
        using P = std::filesystem::path;
        // A path is exchanged for its parent only if three things hold: the mode is collections,
        // the file is called collection.json and its folder has a bundle extension. Each of the
        // last four rows breaks one of the conditions or, like the first two, meets them all with
        // a different extension.
        const std::tuple<DocumentMode, P, P> targets[] = {
            {DocumentMode::collections, "/a/Show.divezuzscenes/collection.json", "/a/Show.divezuzscenes"},
            {DocumentMode::collections, "/a/Old.rurezovscenes/collection.json", "/a/Old.rurezovscenes"},
            {DocumentMode::collections, "/a/plain/collection.json", "/a/plain/collection.json"},
            {DocumentMode::collections, "/a/Show.divezuzscenes/other.json",
             "/a/Show.divezuzscenes/other.json"},
            {DocumentMode::profiles, "/a/Show.divezuzscenes/collection.json",
             "/a/Show.divezuzscenes/collection.json"},
        };
        for (const auto& [mode, chosen, want] : targets)
            QCOMPARE(apptest::q(importTarget(mode, chosen).string()), apptest::q(want.string()));

        QCOMPARE(apptest::q(profileExportPath("/o/Studio").string()),
                 QStringLiteral("/o/Studio.divezuzprofile"));
        // The extension is appended, not swapped in: replacing what follows the last dot would
        // turn "v1.2" into "v1.divezuzprofile".
        QCOMPARE(apptest::q(profileExportPath("/o/v1.2").string()), QStringLiteral("/o/v1.2.divezuzprofile"));
        // A path that already ends in the extension is left alone, so it is not doubled.
        QCOMPARE(apptest::q(profileExportPath("/o/S.divezuzprofile").string()),
                 QStringLiteral("/o/S.divezuzprofile"));
    }
};

DIVEZUZ_APP_SUITE(DocumentRulesTest);
#include "DocumentRulesTest.moc"
