// The collections-and-profiles sheet with the real model in a fresh folder, on the test's X server:
// names edited in place, new and duplicated entries, confirmed deletes (the last entry kept, a refused
// delete left to the model's alert), imports of a bundle, an older bundle, a bare collection file and a
// profile through a stand-in file panel, an exported profile coming back without its keys, a panel whose
// sheet closed meanwhile, the menus' Manage… item, and the lock while live to a private nginx-rtmp.
#include "AppTestSupport.h"

#include "app/documents/CollectionsRow.h"
#include "app/documents/CollectionsSheet.h"
#include "app/documents/DocumentStatusView.h"
#include "app/kit/Appearance.h"
#include "app/kit/FilePanel.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/qt/QtMainQueue.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainWindow.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <deque>
#include <utility>

using namespace divezuz;
using namespace divezuz::documents;

namespace {

/// Answers each panel with the next queued path (none: cancelled), and may run something meanwhile.
class StandInPanel : public kit::FilePanel {
public:
    // Taken from the front, one for each panel. An empty queue counts as a cancel, just like an
    // entry without a path.
    std::deque<std::optional<std::filesystem::path>> answers;
    // Called from inside the choose call, which is when a real panel would be on the screen; it
    // runs once and is then dropped.
    std::function<void()> whileOpen;
    // Titles of all three kinds of panel in the order they were asked for; the tests read the last
    // one.
    QStringList titles;

    // The parent widget is left unused here and in the other two, so the panel can still answer
    // after its sheet has been destroyed meanwhile.
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString& title) override {
        return answer(title);
    }
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString& title, const QString&) override {
        return answer(title);
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString& title,
                                                        const QString& suggested, const QString&) override {
        // Noted before the answer is looked up, so a cancelled save still leaves its suggested
        // name behind.
        suggestions << suggested;
        return answer(title);
    }
    QStringList suggestions;

private:
    // The title is noted first, then whileOpen runs, and only then is the queue read, so whileOpen
    // may still change the answers. With one path queued, the first panel gets it and the next one
    // is cancelled.
    std::optional<std::filesystem::path> answer(const QString& title) {
        titles << title;
        // The exchange empties the member before the call, so a function that opens another panel
        // does not run itself again.
        if (whileOpen) std::exchange(whileOpen, nullptr)();
        if (answers.empty()) return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

/// The real system calls, except that writing a library index can be made to fail.
class FailingIndexWrites : public FileOps {
public:
    // Read at each rename, so a test can switch it on around a single call and leave the work
    // before and after untouched.
    bool failing = false;
    int createExclusive(const std::filesystem::path& p, unsigned mode) override {
        return FileOps::system().createExclusive(p, mode);
    }
    long write(int fd, std::span<const std::uint8_t> bytes) override {
        return FileOps::system().write(fd, bytes);
    }
    int sync(int fd) override { return FileOps::system().sync(fd); }
    int close(int fd) override { return FileOps::system().close(fd); }
    int link(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return FileOps::system().link(a, b);
    }
    // Reports a negative errno before anything reaches the disk, so the index.json already there
    // keeps its contents. Renames to other file names go through even while failing is set.
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (failing && to.filename() == "index.json") return -EIO;
        return FileOps::system().rename(from, to);
    }
    int unlink(const std::filesystem::path& p) override { return FileOps::system().unlink(p); }
    int syncFolder(const std::filesystem::path& f) override { return FileOps::system().syncFolder(f); }
    int modificationTime(const std::filesystem::path& p, double& t) override {
        return FileOps::system().modificationTime(p, t);
    }
};

/// A studio model of its own in a fresh folder, small output so that going live is cheap.
struct FreshStudio {
    // Members are destroyed in reverse order, so the folder outlives the model that writes into
    // it.
    testing::TempDir root;
    qt::QtMainQueue queue;
    // The model receives the address of this object, so it has to stand before the model and
    // outlive it.
    FailingIndexWrites fileOps;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<qt::QtAppModel> qtModel;
    std::shared_ptr<StandInPanel> panel = std::make_shared<StandInPanel>();

    FreshStudio() {
        std::filesystem::create_directories(root / "data");
        Settings small;
        small.encoding.landscape.width = 320;
        small.encoding.landscape.height = 180;
        small.encoding.landscape.bitrateKbps = 600;
        // Has to be on disk before the model is made, for the small output to be in place from the
        // start.
        testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(small));
        AppModelOptions options;
        options.launch.fresh = true;
        options.dataFolder = root / "data";
        options.renderer = ImageContext::Renderer::cpu;
        options.fileOps = &fileOps;
        model = AppModel::make(queue, std::move(options));
        qtModel = std::make_unique<qt::QtAppModel>(model);
        // Installed for the whole program, not for this model, so a second FreshStudio alive at
        // the same time would take over the panels of the first.
        kit::FilePanel::install(panel);
    }
    ~FreshStudio() {
        kit::FilePanel::install(nullptr);
        qtModel.reset();
        model->shutdown();
    }
    AppModel& m() { return *model; }
};

// Gives null when the window never appears, so each caller checks the result before using it.
std::unique_ptr<CollectionsSheet> openSheet(FreshStudio& studio, DocumentMode mode) {
    auto sheet = std::make_unique<CollectionsSheet>(*studio.qtModel, mode);
    sheet->show();
    if (!QTest::qWaitForWindowExposed(sheet.get())) return nullptr;
    // Qt gives keyboard focus only within the active window; without this the focus checks and the
    // keys sent to the sheet would depend on the display's window manager.
    QApplication::setActiveWindow(sheet.get());
    return sheet;
}

// Keeps the library's own order, so a comparison checks positions as well as names.
QStringList names(const std::vector<LibraryEntry>& entries) {
    QStringList out;
    for (const LibraryEntry& e : entries)
        out << apptest::q(e.name);
    return out;
}

// Matches the exact letters, so "Main" does not find "MAIN 3". The entry is returned as a copy and
// its id stays usable after the library has renamed, moved or removed the original.
std::optional<LibraryEntry> named(const std::vector<LibraryEntry>& entries, const std::string& name) {
    for (const LibraryEntry& e : entries)
        if (e.name == name) return e;
    return std::nullopt;
}

// Selecting first makes the typed text replace the old name. The field is not touched after the
// key, since Return or Escape may end the rename and take the field with it.
void typeAndPress(QLineEdit* field, const QString& text, Qt::Key key) {
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, key);
    QCoreApplication::processEvents();
}

/// The bare collection file the library keeps for an entry.
std::filesystem::path storedCollection(FreshStudio& studio, const Uuid& id) {
    // Searches for a .json file with the entry's id in its name, so the test does not depend on
    // how the library arranges its folders. The path is empty when no file matches.
    for (const auto& file : std::filesystem::recursive_directory_iterator(studio.root / "data"))
        if (file.path().filename().string().find(id.uuidString()) != std::string::npos &&
            file.path().extension() == ".json")
            return file.path();
    return {};
}

} // namespace

// Each test works on a studio and folder of its own; only the look, held by the members at the
// end, carries over from one test to the next.
class CollectionsSheetIntegration : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so one that failed while drawn dark does not
    // pass that look on.
    void init() { drawAs(false); }

    // One long session on a single sheet. The names build up from step to step, and later numbers
    // such as "MAIN 3" depend on the entries made earlier.
    void namesEditedInPlace() {
        FreshStudio studio;
        auto sheet = openSheet(studio, DocumentMode::collections);
        QVERIFY(sheet);
        AppModel& m = studio.m();
        // Refers to the model's own library, so the checks below see its current entries and not
        // those of this moment.
        const auto& library = m.collections();
        QCOMPARE(library.entries().size(), std::size_t(1));
        QCOMPARE(sheet->selection(), library.activeID());
        // The selected entry is already the active one, so there is nothing to switch to.
        QVERIFY(!sheet->button("Switch")->isEnabled());

        // Rename the selected entry: the field opens focused with the name; Return commits it trimmed.
        sheet->button("Rename")->click();
        QLineEdit* field = sheet->row(*library.activeID())->nameField();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), apptest::q(library.entries()[0].name));
        typeAndPress(field, QStringLiteral("  Main "), Qt::Key_Return);
        QTRY_VERIFY(!sheet->renaming());
        QCOMPARE(names(library.entries()), QStringList{"Main"});

        // Blanks and the unchanged name end the rename without a change.
        const int revision = m.documentsRevision();
        for (const QString& text : {QStringLiteral("   "), QStringLiteral("Main")}) {
            sheet->button("Rename")->click();
            QTRY_VERIFY(sheet->row(*library.activeID())->nameField());
            typeAndPress(sheet->row(*library.activeID())->nameField(), text, Qt::Key_Return);
            QTRY_VERIFY(!sheet->renaming());
        }
        QCOMPARE(m.documentsRevision(), revision);

        // New twice, each time Escape in the field (the sheet stays), then Untitled 3.
        for (int i = 0; i < 2; ++i) {
            // The entry exists as soon as New is pressed, and Escape ends only the naming. Both
            // rounds therefore leave their entry, "Untitled" and then "Untitled 2", which is why
            // the third is number 3.
            sheet->button("New")->click();
            QVERIFY(sheet->renaming());
            QTRY_VERIFY(QApplication::focusWidget() &&
                        QApplication::focusWidget()->objectName() == "renameField");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!sheet->renaming());
            // Escape in the field must not travel on to the sheet, where the same key closes it,
            // as the end of this test shows.
            QVERIFY(sheet->isVisible());
        }
        sheet->button("New")->click();
        QCOMPARE(names(library.entries()), (QStringList{"Main", "Untitled", "Untitled 2", "Untitled 3"}));
        // A copy whose id keeps finding the entry after it has been renamed further down.
        const LibraryEntry untitled3 = *named(library.entries(), "Untitled 3");
        QCOMPARE(library.activeID(), std::optional(untitled3.id));
        QCOMPARE(sheet->selection(), std::optional(untitled3.id));
        QCOMPARE(sheet->renaming(), std::optional(untitled3.id));
        QVERIFY(sheet->row(untitled3.id)->nameField());
        QCOMPARE(sheet->row(untitled3.id)->chip()->text(), QStringLiteral("ACTIVE"));

        // While a name is open, a double-click on another row does not switch.
        QListWidget* list = sheet->list();
        QListWidgetItem* mainItem = list->item(0);
        // A real double click: a click first, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(mainItem).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(mainItem).center());
        // The two clicks landed on Main, yet the entry being named stays active.
        QCOMPARE(library.activeID(), std::optional(untitled3.id));
        QTest::keyClick(sheet->row(untitled3.id)->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->renaming());

        // Duplicating Main makes Main 2, active and selected, with its name field open.
        const LibraryEntry mainEntry = *named(library.entries(), "Main");
        sheet->duplicate(mainEntry);
        const auto main2 = named(library.entries(), "Main 2");
        QVERIFY(main2);
        QCOMPARE(library.activeID(), std::optional(main2->id));
        QCOMPARE(sheet->selection(), std::optional(main2->id));
        QCOMPARE(sheet->renaming(), std::optional(main2->id));
        QTest::keyClick(sheet->row(main2->id)->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->renaming());

        // A name another entry has in any letter case is stored numbered.
        sheet->beginRename(untitled3);
        QTRY_VERIFY(sheet->row(untitled3.id)->nameField());
        // "Main" and "Main 2" are both taken when letter case is ignored, so "MAIN" gets the next
        // free number, 3, and keeps its capitals.
        typeAndPress(sheet->row(untitled3.id)->nameField(), QStringLiteral("MAIN"), Qt::Key_Return);
        QTRY_VERIFY(!sheet->renaming());
        QVERIFY(named(library.entries(), "MAIN 3"));

        // Double-click (no name open) switches; the status line clears on a switch.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(list->item(0)).center());
        QCOMPARE(library.activeID(), std::optional(mainEntry.id));
        QVERIFY(!sheet->status());
        // Return switches to the selection, Escape (no name open) closes the sheet.
        sheet->setSelection(main2->id);
        QVERIFY(sheet->button("Switch")->isEnabled());
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        QCOMPARE(library.activeID(), std::optional(main2->id));
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
    }

    void confirmedDeletes() {
        FreshStudio studio;
        AppModel& m = studio.m();
        m.newCollection("Second");
        // The newest collection becomes the active one, so Third is active from here on; the
        // delete of the active entry below depends on it.
        m.newCollection("Third");
        auto sheet = openSheet(studio, DocumentMode::collections);
        QVERIFY(sheet);
        const auto& library = m.collections();
        const LibraryEntry second = *named(library.entries(), "Second");

        // Cancel leaves it; Delete removes it and says so.
        sheet->setSelection(second.id);
        sheet->button("Delete…")->click();
        // The click has already returned with the question still open, so the test can read it and
        // press its buttons. A box that blocked until answered would stop the test here.
        QMessageBox* box = sheet->deleteConfirmationBox();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Delete the scene collection “Second”?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Its scenes and sources are removed. This can't be undone."));
        apptest::saveScreenshot(*box, QStringLiteral("documents-delete-confirmation"));
        // Buttons are found by their text, so a changed label leaves the box open and the wait
        // below fails.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") b->click();
        QTRY_VERIFY(!sheet->deleteConfirmationBox());
        QVERIFY(named(library.entries(), "Second"));
        // The Delete key asks the same.
        QTest::keyClick(sheet->list(), Qt::Key_Delete);
        box = sheet->deleteConfirmationBox();
        QVERIFY(box);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Delete") b->click();
        QTRY_VERIFY(!sheet->deleteConfirmationBox());
        QVERIFY(!named(library.entries(), "Second"));
        QCOMPARE(apptest::q(sheet->status()->text), QStringLiteral("Deleted “Second”."));
        QVERIFY(sheet->statusView()->isVisible() && !sheet->statusView()->revealButton());

        // A delete the library cannot write: the model's alert alone, no claim in the status line.
        const LibraryEntry third = *named(library.entries(), "Third");
        studio.fileOps.failing = true;
        // Called directly, past the question, so that the failure covers this one delete and
        // nothing the sheet does before it.
        sheet->deleteEntry(third);
        studio.fileOps.failing = false;
        QVERIFY(named(library.entries(), "Third"));
        QVERIFY(m.alertMessage());
        // The line still said that Second was deleted; it has to be cleared too, or it would read
        // as the result of this attempt.
        QVERIFY(!sheet->status());
        QVERIFY(sheet->statusView()->isHidden());
        // Cleared so that the last check of this test speaks only for the deletes that follow.
        m.setAlertMessage(std::nullopt);

        // Deleting the selected active entry selects the one that became active.
        QCOMPARE(library.activeID(), std::optional(third.id));
        sheet->setSelection(third.id);
        // Two entries are left, so without Third the first one has to become both active and
        // selected.
        sheet->deleteEntry(third);
        QCOMPARE(library.entries().size(), std::size_t(1));
        QCOMPARE(sheet->selection(), library.activeID());
        QCOMPARE(apptest::q(sheet->status()->text), QStringLiteral("Deleted “Third”."));

        // The last entry is kept: button, menu item and Delete key do nothing.
        QVERIFY(!sheet->button("Delete…")->isEnabled());
        // The delete command is the last item of the row's menu, which is why back() is checked.
        QVERIFY(!sheet->menuFor(library.activeID()).back().enabled);
        QTest::keyClick(sheet->list(), Qt::Key_Delete);
        QVERIFY(!sheet->deleteConfirmationBox());
        const LibraryEntry only = library.entries()[0];
        // Calling it directly gets past the disabled controls: the entry still has to stay, and
        // without an alert, since nothing failed.
        sheet->deleteEntry(only);
        QCOMPARE(library.entries().size(), std::size_t(1));
        QVERIFY(!m.alertMessage());
    }

    // Exports one collection, then imports it again by several ways. Each answer list has just one
    // path, so each panel uses it up and leaves the queue empty for the next step.
    void importsAndExports() {
        FreshStudio studio;
        AppModel& m = studio.m();
        StandInPanel& panel = *studio.panel;
        testing::TempDir out;
        // Fixes the name, since the exported folder and the texts compared below are built from
        // it.
        m.renameCollection(*m.collections().activeID(), "Main");
        auto sheet = openSheet(studio, DocumentMode::collections);
        QVERIFY(sheet);
        const auto& library = m.collections();
        // Kept to show that none of the imports changes the active collection.
        const Uuid mainID = *library.activeID();

        // Export: a bundle in the chosen folder, offered in the file manager.
        panel.answers = {out.path()};
        sheet->exportEntry(library.entries()[0]);
        QCOMPARE(panel.titles.back(), QStringLiteral("Export “Main”"));
        QCOMPARE(apptest::q(sheet->status()->text), QStringLiteral("Exported to Main.divezuzscenes."));
        const auto bundle = out / "Main.divezuzscenes";
        QVERIFY(std::filesystem::exists(bundle / "collection.json"));
        QString revealed;
        // Takes the place of opening the file manager, so the click only records which path would
        // be shown.
        sheet->statusView()->reveal = [&](const QString& path) { revealed = path; };
        QVERIFY(sheet->statusView()->revealButton());
        sheet->statusView()->revealButton()->click();
        QCOMPARE(revealed, apptest::q(bundle.string()));
        apptest::saveScreenshot(*sheet, QStringLiteral("documents-collections-exported"));

        // The bundle comes back through its manifest, the older extension too, and a bare file.
        std::filesystem::copy(bundle, out / "Old.rurezovscenes", std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(storedCollection(studio, mainID), out / "bare.json");
        testing::writeFile(out / "nothing.json", "{\"hello\": 1}");
        struct Case {
            std::filesystem::path chosen;
            const char* status;
            bool error;
        };
        // The status names what was picked: for a collection.json inside a bundle that is the
        // folder without its extension, for a bare file the file without its own.
        const Case cases[] = {
            {bundle / "collection.json", "Imported “Main”.", false},
            {out / "Old.rurezovscenes" / "collection.json", "Imported “Old”.", false},
            {out / "bare.json", "Imported “bare”.", false},
            {out / "nothing.json", "Couldn't import: This is not a Divezuz scene collection.", true},
        };
        for (const Case& c : cases) {
            const std::size_t before = library.entries().size();
            panel.answers = {c.chosen};
            sheet->button("Import…")->click();
            QCOMPARE(panel.titles.back(), QStringLiteral("Import Scene Collection"));
            QCOMPARE(apptest::q(sheet->status()->text), QString::fromUtf8(c.status));
            QCOMPARE(sheet->status()->isError, c.error);
            // A successful import adds exactly one entry, a refused one leaves the count as it
            // was.
            QCOMPARE(library.entries().size(), before + (c.error ? 0 : 1));
            // The new entry is selected, not opened.
            QCOMPARE(library.activeID(), std::optional(mainID));
            if (!c.error) QCOMPARE(sheet->selection(), std::optional(library.entries().back().id));
        }
        // The library names the bundle's copies after the collection inside them.
        QCOMPARE(names(library.entries()), (QStringList{"Main", "Main 2", "Main 3", "bare"}));
        apptest::saveScreenshot(*sheet, QStringLiteral("documents-collections-import-error"));

        // A cancelled panel clears the status line and keeps the selection.
        const auto selected = sheet->selection();
        // The cases used up their answers, so the empty queue cancels this panel; the error left
        // by nothing.json has to disappear as well.
        sheet->button("Import…")->click();
        QVERIFY(!sheet->status());
        QCOMPARE(sheet->selection(), selected);

        // The sheet closes while the panel is up: the import still happens, the gone sheet hears nothing.
        panel.answers = {bundle};
        auto* closing = sheet.get();
        panel.whileOpen = [&sheet] { sheet.reset(); };
        // The sheet is destroyed while its own importDocument is still running, so the call goes
        // through a plain pointer, and `closing` must not be used afterwards. The import has to
        // finish without touching the sheet again.
        closing->importDocument();
        QVERIFY(!sheet);
        // Four entries before and one more now. The library belongs to the model, so it can still
        // be read without the sheet.
        QCOMPARE(library.entries().size(), std::size_t(5));
    }

    void profileRoundTripWithoutKeys() {
        FreshStudio studio;
        AppModel& m = studio.m();
        StandInPanel& panel = *studio.panel;
        testing::TempDir out;
        m.renameProfile(*m.profiles().activeID(), "Studio");
        Destination d = m.addDestination(Platform::custom);
        // addDestination hands back a copy, so the address reaches the model only through
        // updateDestination. The stream key goes in separately, under the destination's id.
        d.serverURL = "rtmp://127.0.0.1/live";
        m.updateDestination(d);
        m.setStreamKey("live_8f3a9c2e-secret", d.id);
        auto sheet = openSheet(studio, DocumentMode::profiles);
        QVERIFY(sheet);
        const auto& library = m.profiles();

        panel.answers = {out / "Studio"}; // the panel's name without the extension
        sheet->button("Export…")->click();
        QCOMPARE(panel.suggestions.back(), QStringLiteral("Studio.divezuzprofile"));
        QCOMPARE(apptest::q(sheet->status()->text), QStringLiteral("Exported to Studio.divezuzprofile."));
        const auto file = out / "Studio.divezuzprofile";
        // Searches the raw text of the file, so the key would be noticed in whatever field it had
        // ended up.
        QVERIFY(testing::readFile(file).find("live_8f3a9c2e-secret") == std::string::npos);

        // It comes back as a new profile whose destination waits for its key; so do the older
        // extension and plain JSON.
        std::filesystem::copy_file(file, out / "Older.rurezovprofile");
        std::filesystem::copy_file(file, out / "plain.json");
        for (const char* name : {"Studio.divezuzprofile", "Older.rurezovprofile", "plain.json"}) {
            panel.answers = {out / name};
            sheet->button("Import…")->click();
            QCOMPARE(panel.titles.back(), QStringLiteral("Import Profile"));
            QVERIFY2(!sheet->status()->isError, sheet->status()->text.c_str());
            QCOMPARE(apptest::q(sheet->status()->text),
                     QStringLiteral("Imported “%1”.")
                         .arg(apptest::q(std::filesystem::path(name).stem().string())));
        }
        // The original and three imports; index 1 is therefore the first profile that came back.
        QCOMPARE(library.entries().size(), std::size_t(4));
        const Uuid imported = library.entries()[1].id;
        QCOMPARE(sheet->selection(), std::optional(library.entries().back().id));
        // An import is only selected, while destinations() shows the active profile, so the test
        // has to switch before it can look inside.
        sheet->switchTo(imported);
        QCOMPARE(library.activeID(), std::optional(imported));
        QCOMPARE(m.destinations().size(), std::size_t(1));
        QCOMPARE(apptest::q(m.destinations()[0].serverURL), QStringLiteral("rtmp://127.0.0.1/live"));
        // The original's key was stored under the original's id, so finding none here also shows
        // that the imported destination does not share that id.
        QVERIFY(!m.keyStore().key(m.destinations()[0].id));

        // A file that holds no profile.
        testing::writeFile(out / "broken.divezuzprofile", "not a profile");
        panel.answers = {out / "broken.divezuzprofile"};
        sheet->button("Import…")->click();
        QCOMPARE(apptest::q(sheet->status()->text),
                 QStringLiteral("Couldn't import: The file could not be read."));
        QVERIFY(sheet->status()->isError);
    }

    void menusOpenTheSheet() {
        // Declared before the studio, so the folder is still there when the studio is destroyed.
        testing::TempDir root;
        shell::Studio::Options options;
        options.launch.fresh = true;
        // Uses the complete studio with its main window, since the path under test leads from a
        // menu item through the model to a sheet in that window.
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        for (auto [menu, mode] : {std::pair{"Scene Collection", DocumentMode::collections},
                                  std::pair{"Profile", DocumentMode::profiles}}) {
            QAction* manage = nullptr;
            for (QAction* a : studio.menus().menu(QString::fromUtf8(menu))->actions())
                if (apptest::shown(a) == QStringLiteral("Manage…")) manage = a;
            QVERIFY(manage && manage->isEnabled());
            manage->trigger();
            CollectionsSheet* sheet = nullptr;
            // The sheet may appear only after some turns of the loop, so each try looks it up
            // again; the assignment keeps the one found for the checks below.
            QTRY_VERIFY((sheet = studio.mainWindow().findChild<CollectionsSheet*>()) && sheet->isVisible());
            QVERIFY(sheet->mode() == mode);
            // The model records which sheet is open, and Done has to clear that record, not just
            // hide the window.
            QCOMPARE(studio.model().documentSheet(), std::optional(mode));
            sheet->button("Done")->click();
            QTRY_VERIFY(!studio.model().documentSheet());
            // Waits until the sheet object itself is gone, or the next round could find the old
            // one and check the wrong mode.
            QTRY_VERIFY(!studio.mainWindow().findChild<CollectionsSheet*>());
        }
    }

    void lockedWhileLive() {
        // Declared before the studio, so the server is still there while the studio shuts down.
        testing::NginxRtmp nginx;
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        FreshStudio studio;
        AppModel& m = studio.m();
        m.newProfile("Backup");
        // Goes back to the first profile, which leaves Backup as the inactive one at index 1. The
        // destination is added after this, so it belongs to the profile that goes live.
        m.switchProfile(m.profiles().entries()[0].id);
        Destination d = m.addDestination(Platform::custom);
        d.serverURL = nginx.serverURL(false);
        m.updateDestination(d);
        m.setStreamKey("sheet", d.id);
        // A true result means only that the start was accepted; being live follows later and is
        // waited for. If it is refused, the alert's text becomes the failure message.
        QVERIFY2(m.startStreaming(), m.alertMessage().value_or("").c_str());
        QTRY_VERIFY(m.isLive());

        for (bool dark : {false, true}) {
            drawAs(dark);
            // Opened anew for each look, after the look is set, so both pictures show a sheet
            // built in its own colours.
            auto sheet = openSheet(studio, DocumentMode::profiles);
            QVERIFY(sheet);
            const auto& library = m.profiles();
            const Uuid active = *library.activeID();
            const Uuid other = library.entries()[1].id;
            QVERIFY(sheet->lockNoticeLabel()->isVisible());
            QCOMPARE(sheet->lockNoticeLabel()->text(),
                     QStringLiteral("Profiles can't be switched while live. Stop "
                                    "streaming to change encoding or destinations."));
            QCOMPARE(sheet->row(active)->chip()->text(), QStringLiteral("ON AIR"));
            QVERIFY(!sheet->button("New")->isEnabled() && !sheet->button("Duplicate")->isEnabled());
            QVERIFY(!sheet->button("Delete…")->isEnabled()); // the active profile is selected
            // Selecting the idle profile separates the two rules: switching is locked for any
            // profile while live, but deleting and renaming are refused only where the active one
            // is concerned or not at all.
            sheet->setSelection(other);
            QVERIFY(!sheet->button("Switch")->isEnabled());
            QCOMPARE(sheet->button("Switch")->toolTip(), QStringLiteral("Stop streaming to switch profiles"));
            QVERIFY(sheet->button("Delete…")->isEnabled() && sheet->button("Rename")->isEnabled());
            // Asked anyway, nothing switches.
            sheet->switchTo(other);
            QTest::keyClick(sheet.get(), Qt::Key_Return);
            QCOMPARE(library.activeID(), std::optional(active));
            QTest::qWait(100);
            apptest::saveScreenshot(*sheet, dark ? QStringLiteral("documents-live-sheet-dark")
                                                 : QStringLiteral("documents-live-sheet-light"));
        }
        drawAs(false);

        // Collections stay free while live.
        auto collections = openSheet(studio, DocumentMode::collections);
        QVERIFY(collections);
        QVERIFY(!collections->lockNoticeLabel()->isVisible());
        // The chip says ACTIVE and not ON AIR, because the lock belongs to the profile in use and
        // not to the collection.
        QCOMPARE(collections->row(*m.collections().activeID())->chip()->text(), QStringLiteral("ACTIVE"));
        QVERIFY(collections->button("New")->isEnabled());
        // A new collection becomes active at once, so this also switches collections during the
        // stream.
        collections->button("New")->click();
        QCOMPARE(m.collections().entries().size(), std::size_t(2));

        m.stopStreaming();
        // Waits for the stream to end before the studio and then the server are torn down.
        QTRY_VERIFY(!m.isLive());
    }

private:
    /// The whole application light or dark (palette, style sheet and tokens), as the studio draws it.
    void drawAs(bool dark) {
        appearance_.apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
    }
    testing::TempDir lookFolder_;
    // Kept in a temporary folder, so trying the dark look leaves the user's own settings alone.
    // These three members are built in this order because each uses the one before it.
    UserDefaults lookDefaults_{lookFolder_ / "defaults.json"};
    kit::Appearance appearance_{lookDefaults_};
};

DIVEZUZ_APP_SUITE(CollectionsSheetIntegration);
#include "CollectionsSheetIntegration.moc"
