// What the sidebar decides without a window: scene rows and their marks, hints and menu, the sources
// header, the marker, the selection's primary, layer rows (order, status, badges, eye, menu), the Add
// Source menu and every source it makes, and the row steps that keep list rows in place.
#include "AppTestSupport.h"

#include "app/sidebar/AddSourceRules.h"
#include "app/sidebar/RowSteps.h"
#include "app/sidebar/SceneListRules.h"
#include "app/sidebar/SourceRowRules.h"

#include "VavirAzozuzOda/model/VerticalTemplate.h"
#include "VavirAzozuzOda/sources/ScreenSource.h"
#include "VavirAzozuzOda/sources/SourceProblemReporter.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace divezuz;
using namespace divezuz::sidebar;

namespace {

// Every scene gets its own random id, so two scenes with the same name stay distinct. Tests must
// take ids from the returned value, since they change from run to run.
StudioScene scene(std::string name, bool group = false) {
    StudioScene s;
    s.id = Uuid::random();
    s.name = std::move(name);
    s.isGroup = group;
    return s;
}

// Builds a descriptor with a fresh id and nothing set beyond name and kind. The tests that read
// statuses, filters or nesting set the remaining fields themselves.
SourceDescriptor source(SourceKind kind, std::string name = "S") {
    return SourceDescriptor(Uuid::random(), std::move(name), kind);
}

// A layer refers to its source by id alone, so one source can back several layers, each with its
// own item id. Both canvases start with a full layout, which makes the layer visible in landscape
// and vertical until a test changes that.
SceneItem layer(const SourceDescriptor& s) {
    return SceneItem(Uuid::random(), s.id, ItemLayout::full(), ItemLayout::full());
}

// The tolerance is absolute, which suits layout values that are fractions of the canvas. It
// absorbs rounding in expressions such as 0.03 * 16 / 9; a NaN compares false and so fails the
// check.
bool near(double a, double b) {
    return std::abs(a - b) < 1e-9;
}

// Compares geometry only: fit, visibility, opacity and scale need their own checks. QVERIFY2
// returns from this helper and not from the calling test, so after a mismatch the test is marked
// failed but carries on with its next line.
void compareLayout(const ItemLayout& got, double x, double y, double w, double h) {
    QVERIFY2(near(got.x, x) && near(got.y, y) && near(got.width, w) && near(got.height, h),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x).arg(got.y).arg(got.width).arg(got.height)));
}

// Replays the steps on a copy of the rows, the way a list view would, and returns the result for
// comparison with the target. Each step's indexes refer to the list as the earlier steps left it,
// so the order of the steps matters. rowSteps runs once, before the loop changes the rows.
std::vector<Uuid> apply(std::vector<Uuid> rows, const std::vector<Uuid>& target) {
    for (const RowStep& step : rowSteps(rows, target)) {
        switch (step.kind) {
        case RowStep::Kind::remove:
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(step.from));
            break;
        // The destination index counts after the row has been taken out. With A, B, C and a move
        // from 2 to 0, the erase leaves A, B and the insert gives C, A, B. The id is copied first
        // because the erase destroys the element it came from.
        case RowStep::Kind::move: {
            Uuid id = rows[step.from];
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(step.from));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(step.to), id);
            break;
        }
        // An insert step carries no id; the new row is looked up in the target at the same index.
        // This works only if a row is inserted straight at the index it has in the target.
        case RowStep::Kind::insert:
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(step.to), target[step.to]);
            break;
        }
    }
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except that a slot ending in _data supplies
// the rows for the slot of the same name without the suffix. The tests share no members, so they
// don't depend on their order.
class SidebarRulesTest : public QObject {
    Q_OBJECT
private slots:
    // The second argument of sceneRows turns studio mode on and the third is passed on as the live
    // mark. Program follows activeSceneID and preview follows previewSceneID.
    void sceneRowsPerStudioMode() {
        SceneCollection c;
        c.scenes = {scene("Intro"), scene("Main"), scene("Group 1", true), scene("Outro")};
        c.activeSceneID = c.scenes[1].id;
        // Outside studio mode nothing is preview, and group containers are never listed.
        auto rows = sceneRows(c, false, false);
        // Four scenes less the one group leave three rows.
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(apptest::q(rows[2].name), QStringLiteral("Outro"));
        // The index counts listed rows, not places in the collection: Outro is c.scenes[3], but
        // with the group skipped it is row 2. Code that maps a row back to a scene should use the
        // id.
        QCOMPARE(rows[2].index, std::size_t(2));
        QVERIFY(rows[1].program && !rows[1].preview);
        QVERIFY(std::none_of(rows.begin(), rows.end(), [](const SceneRow& r) { return r.preview; }));
        // Studio mode without a preview scene: the program row is preview too.
        rows = sceneRows(c, true, true);
        QVERIFY(rows[1].program && rows[1].preview && rows[1].live);
        // Once a preview scene is set, the two marks separate: Main keeps program and Outro, at
        // row 2, takes preview.
        c.previewSceneID = c.scenes[3].id;
        rows = sceneRows(c, true, false);
        QVERIFY(rows[1].program && !rows[1].preview);
        QVERIFY(rows[2].preview && !rows[2].program);
        QCOMPARE(apptest::q(sceneAccessibleName(rows[1])), QStringLiteral("Scene Main, program"));
        QCOMPARE(apptest::q(sceneAccessibleName(rows[2])), QStringLiteral("Scene Outro, preview"));
        // A row with neither mark gets no suffix, so its accessible name ends after the scene
        // name.
        QCOMPARE(apptest::q(sceneAccessibleName(sceneRows(c, false, false)[0])),
                 QStringLiteral("Scene Intro"));
    }

    // Eleven scenes go past the nine digit shortcuts. Rows 0 to 8 get Ctrl+1 to Ctrl+9, and rows 9
    // and 10 get an empty hint instead of a shortcut that doesn't exist.
    void nineHints() {
        SceneCollection c;
        for (int i = 0; i < 11; ++i)
            c.scenes.push_back(scene("S" + std::to_string(i)));
        auto rows = sceneRows(c, false, false);
        QCOMPARE(apptest::q(rows[0].hint), QStringLiteral("Ctrl+1"));
        QCOMPARE(apptest::q(rows[8].hint), QStringLiteral("Ctrl+9"));
        QVERIFY(rows[9].hint.empty() && rows[10].hint.empty());
        QCOMPARE(apptest::q(addSceneTooltip),
                 QStringLiteral(
                     "Add a scene (scenes switch with Ctrl+1…Ctrl+9; the transition is in the Scene menu)"));
    }

    // sceneMenu takes the studio mode flag and the number of scenes. Studio mode puts two entries
    // in front and leaves the rest of the menu as it is.
    void sceneMenuPerMode() {
        auto titles = [](const std::vector<SceneMenuItem>& items) {
            QStringList out;
            // Dividers are written as a dash so that one list comparison covers the entries, their
            // order and where the menu is split.
            for (const auto& i : items)
                out << (i.entry == sidebar::SceneMenuEntry::divider ? QStringLiteral("-")
                                                                    : apptest::q(i.title));
            return out;
        };
        QCOMPARE(titles(sceneMenu(false, 2)),
                 QStringList({"Rename", "Duplicate", "Open Scene Projector", "-", "Delete"}));
        QCOMPARE(titles(sceneMenu(true, 2)),
                 QStringList({"Show in Preview", "Send to Program", "Rename", "Duplicate",
                              "Open Scene Projector", "-", "Delete"}));
        // Delete is the last entry, which is why back() reaches it. With one scene left it stays
        // in the menu but is disabled; with two it is enabled.
        QVERIFY(!sceneMenu(false, 1).back().enabled);
        QVERIFY(sceneMenu(false, 2).back().enabled);
    }

    // Without a scene the header falls back to the plain word "scene". The vertical canvas is
    // called Portrait in the text, so the enum name can't be used for display.
    void sourcesHeaderText() {
        QCOMPARE(apptest::q(sourcesHeader(nullptr, CanvasID::landscape)),
                 QStringLiteral("Sources in scene · Landscape"));
        StudioScene s = scene("Intro");
        QCOMPARE(apptest::q(sourcesHeader(&s, CanvasID::vertical)),
                 QStringLiteral("Sources in Intro · Portrait"));
    }

    // The column names and types must match the QFETCH lines in marker(), which look the values up
    // by name. Preview decides the ring's colour and width, while program decides whether there is
    // a dot.
    void marker_data() {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("dot"); // -1: none
        QTest::newRow("neither") << false << false << false << 0.8 << 1.0 << -1.0;
        QTest::newRow("preview") << false << true << true << 1.0 << 1.5 << -1.0;
        // Program alone has a ring of opacity 0, so only the dot can be seen. In the row below,
        // the ring is visible and thicker, and the dot's inset grows from 1.5 to 3.
        QTest::newRow("program") << true << false << false << 0.0 << 1.0 << 1.5;
        QTest::newRow("both") << true << true << true << 1.0 << 1.5 << 3.0;
    }
    void marker() {
        QFETCH(bool, program);
        QFETCH(bool, preview);
        QFETCH(bool, accent);
        QFETCH(double, opacity);
        QFETCH(double, width);
        QFETCH(double, dot);
        MarkerLook look = markerLook(program, preview, true);
        QCOMPARE(look.ring == MarkerLook::Ring::accent, accent);
        QCOMPARE(look.ringOpacity, opacity);
        QCOMPARE(look.ringWidth, width);
        // The dot inset is optional, and a missing one is mapped to -1 to match the table. A real
        // inset of -1 would therefore go unnoticed.
        QCOMPARE(look.dotInset.value_or(-1), dot);
        // dotLive repeats the third argument in all four rows, even where no dot is drawn, so a
        // caller has to check dotInset before using it.
        QVERIFY(look.dotLive);
        QVERIFY(!markerLook(program, preview, false).dotLive);
    }

    // primaryAfter takes the old primary and the new selection. The old primary is kept as long as
    // it is still selected, so adding b to the selection doesn't take the role away from a.
    void selectionPrimary() {
        Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
        QCOMPARE(primaryAfter(a, {a, b}), std::optional(a));
        // The primary left: another member takes over; nothing selected, nothing primary.
        std::optional<Uuid> next = primaryAfter(a, {b, c});
        QVERIFY(next == b || next == c);
        // The successor is the first member in the set's own order, that is, the smallest id. With
        // random ids this says nothing about click order, but the same selection gives the same
        // primary each time.
        QCOMPARE(next, std::optional(*std::set<Uuid>({b, c}).begin()));
        QCOMPARE(primaryAfter(a, {}), std::optional<Uuid>());
        // A selection that had no primary gets one as soon as it has a member, so the primary is
        // empty only when the selection is.
        QCOMPARE(primaryAfter(std::nullopt, {c}), std::optional(c));
    }

    // Scene items are stored from the bottom up while the list shows the topmost first, so
    // items[2] becomes row 0 and items[0] becomes row 2.
    void layersTopMostFirstWithGroups() {
        SourceDescriptor bottom = source(SourceKind::color), top = source(SourceKind::text);
        SourceDescriptor group = source(SourceKind::group);
        StudioScene s = scene("Main");
        s.items = {layer(bottom), layer(group), layer(top)};
        SceneItem child1 = layer(bottom), child2 = layer(top);
        // The first callback tells by item id whether a layer is a group, and the second supplies
        // that group's children. The children keep the order in which the callback returns them:
        // child2 comes first here and is still first in the row, so they aren't reversed like the
        // scene's own items.
        auto listed = listedLayers(
            &s, [&](const Uuid& id) { return id == s.items[1].id; },
            [&](const Uuid&) {
                return std::vector<SceneItem>{child2, child1};
            });
        QCOMPARE(listed.size(), std::size_t(3));
        QCOMPARE(listed[0].item.id, s.items[2].id);
        QCOMPARE(listed[2].item.id, s.items[0].id);
        QVERIFY(listed[1].isGroup && listed[1].children.size() == 2 && listed[1].children[0].id == child2.id);
        // A null scene gives an empty list without calling the callbacks, which are passed empty
        // here.
        QVERIFY(listedLayers(nullptr, {}, {}).empty());
    }

    // Each row pairs a source kind, its live state and the camera permission with the status
    // expected. Enums travel through the table as int and are cast back in the test.
    void statusByKindAndPermission_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("status"); // empty: none, no warning
        using K = SourceKind;
        auto row = [](const char* name, K kind, bool live, CaptureAuthorization camera, const char* status) {
            QTest::newRow(name) << int(kind) << live << int(camera) << QString::fromUtf8(status);
        };
        const auto ok = CaptureAuthorization::authorized;
        row("display", K::screen, false, ok, "Choose again to reconnect");
        row("window", K::window, false, ok, "Choose again to reconnect");
        row("application", K::application, false, ok, "Choose again to reconnect");
        row("camera denied", K::camera, false, CaptureAuthorization::denied, "Camera access needed");
        // Permission that hasn't been asked for yet reads the same as denied permission. The
        // camera counts as unavailable only once access has been granted.
        row("camera undecided", K::camera, false, CaptureAuthorization::notDetermined,
            "Camera access needed");
        row("camera allowed", K::camera, false, ok, "Camera unavailable");
        row("browser", K::browser, false, ok, "Web page unavailable");
        row("image", K::image, false, ok, "Unavailable");
        row("image live", K::image, true, ok, "");
        // Audio sources, the tone, scenes and groups don't count as broken when they have no live
        // video, so from here on live is false and the expected status is still empty.
        row("microphone", K::microphone, false, ok, "");
        row("system audio", K::systemAudio, false, ok, "");
        row("application audio", K::appAudio, false, ok, "");
        row("tone", K::tone, false, ok, "");
        row("scene", K::scene, false, ok, "");
        row("group", K::group, false, ok, "");
    }
    void statusByKindAndPermission() {
        QFETCH(int, kind);
        QFETCH(bool, live);
        QFETCH(int, camera);
        QFETCH(QString, status);
        SourceDescriptor s = source(SourceKind(kind), "Cam");
        SceneItem item = layer(s);
        // RowFacts holds pointers to the item and the descriptor, so both must outlive it, and
        // later changes to either show up in the next sourceRowLook call. The fields are filled by
        // position, so reordering them would break these initialisers.
        RowFacts facts{&item,        &s,   CanvasID::landscape, live, CaptureAuthorization(camera),
                       std::nullopt, false};
        SourceRowLook look = sourceRowLook(facts);
        QCOMPARE(apptest::q(look.status.value_or("")), status);
        // An expected status means both warning flags are set, and an empty one means neither is.
        // The two differ only when a source reports its own problem while it still shows a
        // picture.
        QCOMPARE(look.warn, !status.isEmpty());
        QCOMPARE(look.statusWarn, !status.isEmpty());
        QCOMPARE(apptest::q(look.name), QStringLiteral("Cam"));
    }

    // The source's own reason replaces the kind's "unavailable", with or without a picture (a LUT filter
    // that can't be used leaves the source showing, unfiltered).
    void aProblemIsSaidInsteadOfUnavailable() {
        const std::string why =
            "“poster.png” is 30000 × 30000 pixels; pictures up to 16384 × 16384 can be shown.";
        for (bool live : {false, true}) {
            SourceDescriptor s = source(SourceKind::image, "Poster");
            SceneItem item = layer(s);
            RowFacts facts{
                &item, &s, CanvasID::landscape, live, CaptureAuthorization::authorized, std::nullopt, false,
                false, why};
            SourceRowLook look = sourceRowLook(facts);
            QCOMPARE(look.status, std::optional<std::string>(why));
            QVERIFY(look.statusWarn);
            // The status text is a warning in both passes, but the row itself is marked only when
            // there is no picture. A live source with an unusable filter keeps its normal row and
            // just explains itself.
            QCOMPARE(look.warn, !live);
        }
        // A page that was stopped gives no picture, whatever kind says so.
        struct Stopped final : VideoSource, SourceProblemReporter {
            Uuid id() const override { return {}; }
            Size nativeSize() const override { return {16, 16}; }
            std::optional<Image> image(const SourceTime&) const override { return std::nullopt; }
            // The source answers through two interfaces at once: image() has nothing to show and
            // problem() gives the reason.
            std::optional<std::string> problem() const override { return "stopped"; }
        };
        QVERIFY(!showsLiveVideo(std::make_shared<Stopped>()));
    }

    void liveVideoAfterAFailedCapture() {
        QVERIFY(!showsLiveVideo(nullptr));
        // A capture whose window is gone keeps its live source, but shows nothing.
        auto gone =
            std::make_shared<ScreenSource>(Uuid::random(), ScreenCaptureTarget::forWindow(0x7ffffff), false);
        // Before start() there is no error, so a capture that hasn't delivered anything yet still
        // counts as live. That keeps a new layer from being shown as broken while it starts.
        QVERIFY(showsLiveVideo(gone));
        gone->start();
        // The failure may arrive after start() has returned, so this keeps the event loop running
        // and checks again until the error appears or the wait times out.
        QTRY_VERIFY(gone->lastError().has_value());
        QVERIFY(!gone->isCapturing());
        QVERIFY(!showsLiveVideo(gone));
        gone->stop();
    }

    // A phone's connection text takes the status line without any warning, unlike the statuses
    // that report a missing picture.
    void phoneAndAbsentSources() {
        SourceDescriptor phone = source(SourceKind::zaduda, "Phone");
        SceneItem item = layer(phone);
        RowFacts facts{&item,
                       &phone,
                       CanvasID::landscape,
                       true,
                       CaptureAuthorization::authorized,
                       std::string("Connected over USB"),
                       false};
        SourceRowLook look = sourceRowLook(facts);
        QCOMPARE(apptest::q(look.status.value_or("")), QStringLiteral("Connected over USB"));
        QVERIFY(!look.statusWarn && !look.warn);
        // A layer whose source is gone: a question mark, "Source", only the lock badge.
        item.locked = true;
        // The null source pointer is what makes the row absent. The lock belongs to the layer and
        // survives, while name, symbol and filters would come from the descriptor and fall back to
        // fixed values or zero.
        RowFacts gone{&item,        nullptr, CanvasID::landscape, false, CaptureAuthorization::authorized,
                      std::nullopt, false};
        look = sourceRowLook(gone);
        QVERIFY(look.absent && !look.warn && !look.status && look.locked && look.filters == 0);
        QCOMPARE(apptest::q(look.symbol), QStringLiteral("questionmark.square"));
        QCOMPARE(apptest::q(look.name), QStringLiteral("Source"));
    }

    // The badge counts enabled filters only, so one enabled and one disabled filter give 1. A
    // descriptor without any filters gives 0.
    void filterBadge() {
        SourceDescriptor s = source(SourceKind::image);
        QCOMPARE(enabledFilterCount(s), 0);
        FilterSpec on(FilterKind::chromaKey), off(FilterKind::chromaKey);
        off.enabled = false;
        s.filters = std::vector<FilterSpec>{on, off};
        SceneItem item = layer(s);
        RowFacts facts{&item,        &s,   CanvasID::landscape, true, CaptureAuthorization::authorized,
                       std::nullopt, false};
        QCOMPARE(sourceRowLook(facts).filters, 1);
        QCOMPARE(apptest::q(sourceRowLook(facts).filterHelp), QStringLiteral("1 filter"));
        // The facts still point at s, so replacing its filters is enough to change the next
        // result; there is no need to rebuild the facts.
        s.filters = std::vector<FilterSpec>{off, off};
        QCOMPARE(sourceRowLook(facts).filters, 0);
        QCOMPARE(apptest::q(filterHelp(3)), QStringLiteral("3 filters"));
    }

    // Visibility is stored per canvas, so one layer can be shown in landscape and hidden in
    // portrait. The symbol and both texts follow the canvas named in the facts.
    void eyePerCanvas() {
        SourceDescriptor s = source(SourceKind::image);
        SceneItem item = layer(s);
        item.layouts[CanvasID::vertical].visible = false;
        RowFacts facts{&item,        &s,   CanvasID::landscape, true, CaptureAuthorization::authorized,
                       std::nullopt, false};
        SourceRowLook look = sourceRowLook(facts);
        QVERIFY(look.visible);
        QCOMPARE(apptest::q(look.eyeSymbol), QStringLiteral("eye"));
        QCOMPARE(apptest::q(look.eyeHelp), QStringLiteral("Shown in landscape. Click to hide it there."));
        QCOMPARE(apptest::q(look.eyeAccessible), QStringLiteral("Shown in Landscape"));
        // Only the canvas changes here; the item and source are the same as before. The eye
        // therefore depends on the orientation asked for and not on the layer as a whole.
        facts.orientation = CanvasID::vertical;
        look = sourceRowLook(facts);
        QVERIFY(!look.visible);
        QCOMPARE(apptest::q(look.eyeSymbol), QStringLiteral("eye.slash"));
        QCOMPARE(apptest::q(look.eyeHelp), QStringLiteral("Hidden in portrait. Click to show it."));
        QCOMPARE(apptest::q(look.eyeAccessible), QStringLiteral("Hidden in Portrait"));
        // No entry for the canvas reads as visible.
        item.layouts.erase(CanvasID::vertical);
        QVERIFY(sourceRowLook(facts).visible);
    }

    void layerMenuPerCase() {
        auto titles = [](const LayerMenuFacts& f) {
            QStringList out;
            for (const auto& i : layerMenu(f))
                out << (i.entry == LayerMenuEntry::divider ? QStringLiteral("-") : apptest::q(i.title));
            return out;
        };
        // The defaults describe an unlocked layer outside the selection whose source exists, so
        // each case below changes only what it is about.
        LayerMenuFacts plain;
        plain.kind = SourceKind::camera;
        QCOMPARE(titles(plain), QStringList({"Properties…", "Filters…", "Rename", "-", "Bring Forward",
                                             "Send Backward", "Bring to Front", "Send to Back", "-", "Lock",
                                             "Duplicate", "Open Source Projector", "-", "Remove"}));
        // Two changes are checked at once: a window capture adds the entry for choosing its target
        // again, and a locked layer swaps Lock for Unlock.
        LayerMenuFacts screen = plain;
        screen.kind = SourceKind::window;
        screen.locked = true;
        QVERIFY(titles(screen).contains("Choose Again…") && titles(screen).contains("Unlock"));
        // Grouping needs both flags. A groupable selection isn't enough if the clicked layer lies
        // outside it, since the entry acts on the selection, and being in the selection isn't
        // enough if it can't be grouped.
        LayerMenuFacts grouped = plain;
        grouped.canGroupSelection = true;
        QVERIFY(!titles(grouped).contains("Group Selected Layers"));
        grouped.inSelection = true;
        QVERIFY(titles(grouped).contains("Group Selected Layers"));
        grouped.canGroupSelection = false;
        QVERIFY(!titles(grouped).contains("Group Selected Layers"));
        LayerMenuFacts group = plain;
        group.kind = SourceKind::group;
        group.isGroup = true;
        QVERIFY(titles(group).contains("Ungroup") && !titles(plain).contains("Ungroup"));
        // A layer whose source no longer exists gets no menu at all, not even Remove.
        LayerMenuFacts gone;
        gone.sourceExists = false;
        QVERIFY(layerMenu(gone).empty());
    }

    void addSourceMenuTable() {
        const auto& sections = addSourceMenu();
        QCOMPARE(sections.size(), std::size_t(3));
        // The menu is flattened into one list: section titles stand alone and items are joined to
        // their symbol with a bar. A missing, moved or misfiled entry therefore shows up in a
        // single comparison of 3 titles and 16 items.
        QStringList seen;
        for (const auto& section : sections) {
            seen << apptest::q(section.title);
            for (const auto& item : section.items)
                seen << apptest::q(item.title) + "|" + apptest::q(item.symbol);
        }
        QCOMPARE(
            seen,
            QStringList({"Capture (a Wayland desktop asks before sharing the screen)", "Camera…|video",
                         "Display, Window or App…|display", "Microphone or Audio Device…|mic",
                         "Desktop Audio|speaker.wave.2", "Application Audio…|app.badge",
                         "Zaduda iPhone…|iphone", "Media", "Image…|photo", "Image Slideshow…|photo.stack",
                         "Media File…|film", "Text…|textformat", "Browser…|globe", "Colour|paintpalette",
                         "Test Signal|square.grid.3x3.topleft.filled", "Test Tone (1 kHz, −18 dBFS)|waveform",
                         "Scenes", "Scene|square.stack.3d.up", "Group Selected Layers|folder"}));
    }

    // These sources are complete as soon as they are made, from fixed values or from an id and a
    // name. An unset vertical layout means the factory gives no separate placement for that
    // canvas.
    void immediateSources() {
        NewSource colour = colourSource();
        QCOMPARE(apptest::q(colour.descriptor.name), QStringLiteral("Colour"));
        QVERIFY(colour.descriptor.kind == SourceKind::color);
        QCOMPARE(apptest::q(colour.descriptor.colorHex.value_or("")), QStringLiteral("#1C1C28"));
        QCOMPARE(colour.descriptor.width, std::optional<std::int64_t>(1920));
        QCOMPARE(colour.descriptor.height, std::optional<std::int64_t>(1080));
        QVERIFY(colour.landscape == ItemLayout::full() && !colour.vertical);
        NewSource signal = testSignalSource();
        QCOMPARE(apptest::q(signal.descriptor.name), QStringLiteral("Test signal"));
        // The optional has to hold false. An unset value, as the plain colour source has, would
        // fail this comparison.
        QCOMPARE(signal.descriptor.avSync, std::optional(false));
        NewSource tone = testToneSource();
        QCOMPARE(apptest::q(tone.descriptor.name), QStringLiteral("Test tone"));
        QVERIFY(tone.descriptor.muted);
        // The tone is tested for presence first, since reading frequency or level through an empty
        // optional would be undefined.
        QVERIFY(tone.descriptor.tone && tone.descriptor.tone->frequency == 1000 &&
                tone.descriptor.tone->levelDBFS == -18);
        // Each call makes a new id, so adding the same kind twice gives two separate sources.
        QVERIFY(!colourSource().descriptor.avSync && colourSource().descriptor.id != colour.descriptor.id);
        NewSource desktop = desktopAudioSource();
        QCOMPARE(apptest::q(desktop.descriptor.name), QStringLiteral("Desktop Audio"));
        QVERIFY(desktop.descriptor.kind == SourceKind::systemAudio);
        // The first argument is kept as the identifier and the second is only used to build the
        // name, with " audio" added.
        NewSource app = appAudioSource("studio", "Studio");
        QCOMPARE(apptest::q(app.descriptor.name), QStringLiteral("Studio audio"));
        QCOMPARE(apptest::q(app.descriptor.bundleID.value_or("")), QStringLiteral("studio"));
        QVERIFY(app.descriptor.kind == SourceKind::appAudio);
    }

    // A picked device gives its id and its display name to the descriptor. The kind decides the
    // placement: a camera starts as a small picture in the bottom right corner, while a
    // microphone, which has no picture, keeps the full layout and no vertical one.
    void deviceAndScreenSources() {
        NewSource camera = deviceSource(SourceKind::camera, {"/dev/v4l/by-id/cam", "HD Camera", "uvcvideo"});
        QCOMPARE(apptest::q(camera.descriptor.name), QStringLiteral("HD Camera"));
        QCOMPARE(apptest::q(camera.descriptor.deviceID.value_or("")), QStringLiteral("/dev/v4l/by-id/cam"));
        QVERIFY(camera.landscape == ItemLayout::pip(ItemLayout::Corner::bottomRight, 0.28, 16.0 / 9.0, 0.03));
        QVERIFY(camera.vertical == layout(VerticalTemplate::topHalf));
        NewSource mic = deviceSource(SourceKind::microphone, {"alsa.in", "USB Mic", "Audio/Source"});
        QVERIFY(mic.landscape == ItemLayout::full() && !mic.vertical);
        NewSource window = screenSource(SourceKind::window);
        QCOMPARE(apptest::q(window.descriptor.name), QStringLiteral("Window"));
        QVERIFY(window.vertical == layout(VerticalTemplate::bottomHalf));
        // The comparison above has already ended the test if vertical is unset, so it can be
        // dereferenced here. The lower half starts at y 0.5 and is 0.5 high.
        compareLayout(*window.vertical, 0, 0.5, 1, 0.5);
        QCOMPARE(apptest::q(screenSource(SourceKind::screen).descriptor.name), QStringLiteral("Display"));
        QCOMPARE(apptest::q(screenSource(SourceKind::application).descriptor.name),
                 QStringLiteral("Application"));
    }

    // The name is the file name without folder or extension, while the full path is kept for
    // loading.
    void fileSources() {
        NewSource image = fileSource("/pictures/logo.png", SourceKind::image);
        QCOMPARE(apptest::q(image.descriptor.name), QStringLiteral("logo"));
        QCOMPARE(apptest::q(image.descriptor.path.value_or("")), QStringLiteral("/pictures/logo.png"));
        QVERIFY(!image.descriptor.bookmark);
        // The image sits in the top right corner: 1 - 0.79 - 0.18 leaves a margin of 0.03 of the
        // width. The top margin is multiplied by 16/9 because y is a fraction of the height: at
        // 1920 × 1080 both margins come to 57.6 pixels.
        compareLayout(image.landscape, 0.79, 0.03 * 16.0 / 9.0, 0.18, 0.18);
        QVERIFY(near(image.landscape.y, 0.0533333333333333));
        // On a 9:16 canvas the same rules give a top margin of 0.03 × 9/16 = 0.016875 and a height
        // of 0.3 × (9/16)² = 0.094921875, which keeps the box at 16:9.
        compareLayout(*image.vertical, 0.67, 0.016875, 0.3, 0.094921875);
        NewSource clip = fileSource("/movies/clip.mov", SourceKind::mediaFile);
        QCOMPARE(apptest::q(clip.descriptor.name), QStringLiteral("clip"));
        QVERIFY(clip.landscape == ItemLayout::full());
        QVERIFY(clip.vertical == layout(VerticalTemplate::centerCrop));
    }

    void slideshows() {
        // The directory test is passed in, so these made-up paths never touch the disk. Here a
        // path without an extension counts as a folder.
        auto isDir = [](const std::filesystem::path& p) { return p.extension().empty(); };
        // A single folder is stored as a folder and not expanded into files, so the file list
        // stays empty and the folder gives the name.
        auto folder = slideshowSource({"/pictures/Holiday"}, isDir);
        QVERIFY(folder);
        QCOMPARE(apptest::q(folder->descriptor.name), QStringLiteral("Holiday"));
        QVERIFY(folder->descriptor.slideshow->files.empty());
        QCOMPARE(apptest::q(folder->descriptor.slideshow->folder->path), QStringLiteral("/pictures/Holiday"));
        QVERIFY(folder->landscape == ItemLayout::fitted() && folder->vertical == ItemLayout::fitted());
        auto one = slideshowSource({"/p/a.jpg"}, isDir);
        // A single file keeps its extension in the name, unlike the name of an image source.
        QCOMPARE(apptest::q(one->descriptor.name), QStringLiteral("a.jpg"));
        QCOMPARE(one->descriptor.slideshow->files.size(), std::size_t(1));
        auto three = slideshowSource({"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"}, isDir);
        QCOMPARE(apptest::q(three->descriptor.name), QStringLiteral("Slideshow"));
        // The files stay in the order they were given: c, a, b is not sorted.
        QCOMPARE(apptest::q(three->descriptor.slideshow->files[0].path), QStringLiteral("/p/c.jpg"));
        QCOMPARE(apptest::q(three->descriptor.slideshow->files[2].path), QStringLiteral("/p/b.jpg"));
        QCOMPARE(three->descriptor.slideshow->intervalSeconds, 5.0);
        QVERIFY(!three->descriptor.slideshow->folder);
        // Folders among several items would be slides that never show: only the files stay.
        auto mixed = slideshowSource({"/p/Holiday", "/p/a.jpg", "/p/Work"}, isDir);
        QCOMPARE(mixed->descriptor.slideshow->files.size(), std::size_t(1));
        QCOMPARE(apptest::q(mixed->descriptor.slideshow->files[0].path), QStringLiteral("/p/a.jpg"));
        // Several folders leave no files once the folders are dropped, so there is nothing to
        // make. An empty choice ends the same way, and callers must check the result before using
        // it.
        QVERIFY(!slideshowSource({"/p/Holiday", "/p/Work"}, isDir));
        QVERIFY(!slideshowSource({}, isDir));
    }

    void textSources() {
        NewSource text = textSource("Live now");
        QCOMPARE(apptest::q(text.descriptor.name), QStringLiteral("Text"));
        QVERIFY(text.descriptor.kind == SourceKind::text);
        QCOMPARE(apptest::q(text.descriptor.text->text), QStringLiteral("Live now"));
        QCOMPARE(text.descriptor.text->fontSize, 64.0);
        QCOMPARE(apptest::q(text.descriptor.text->colorHex), QStringLiteral("#FFFFFF"));
        QCOMPARE(apptest::q(text.descriptor.text->backgroundHex.value_or("")), QStringLiteral("#00000099"));
        QVERIFY(!text.descriptor.text->fontName && !text.descriptor.text->shadow);
        // The box lies near the bottom in landscape, from 0.82 to 0.92, and near the top in
        // vertical, from 0.08 to 0.15. The vertical one is wider, 0.9 against 0.5, because that
        // canvas is narrow.
        compareLayout(text.landscape, 0.05, 0.82, 0.5, 0.1);
        compareLayout(*text.vertical, 0.05, 0.08, 0.9, 0.07);
        // compareLayout doesn't look at these fields, so fit, visibility, opacity and scale are
        // checked separately.
        QVERIFY(text.landscape.fit == BoundsType::fit);
        QVERIFY(text.vertical->fit == BoundsType::fit);
        QVERIFY(text.vertical->visible && text.vertical->opacity == 1 && text.vertical->scale == 1);
        // Empty text is kept as it is; the starting words aren't put in its place.
        QVERIFY(textSource("").descriptor.text->text.empty());
        QCOMPARE(apptest::q(textStartingWords), QStringLiteral("Live now"));
        QVERIFY(apptest::q(textSheetHint).endsWith(QStringLiteral("(Ctrl+I).")));
    }

    // A scene can't be offered to itself, so a collection of one has no candidates. Without a
    // current scene there is nothing to nest into, and the list is empty as well.
    void nesting() {
        SceneCollection c;
        c.scenes = {scene("A")};
        QVERIFY(nestCandidates(c, &c.scenes[0]).empty());
        QVERIFY(nestCandidates(c, nullptr).empty());
        c.scenes.push_back(scene("B"));
        // B shows A: A may not show B.
        SourceDescriptor showsA = source(SourceKind::scene);
        // One scene shows another through a source of kind scene that names it, placed as a layer.
        // Both parts are set up here: the source in the collection and the item in B.
        showsA.sceneID = c.scenes[0].id;
        c.sources.push_back(showsA);
        c.scenes[1].items.push_back(layer(showsA));
        // If A showed B, drawing A would need B, which needs A again, without end. The scene
        // pointers are taken anew for each call because push_back may have moved the vector's
        // elements.
        QVERIFY(nestCandidates(c, &c.scenes[0]).empty());
        // The rule runs one way: B may still be offered A, even though it already shows it. B
        // itself is left out, which makes one candidate.
        auto forB = nestCandidates(c, &c.scenes[1]);
        QCOMPARE(forB.size(), std::size_t(1));
        QCOMPARE(forB[0].id, c.scenes[0].id);
        QCOMPARE(apptest::q(noNestableScene), QStringLiteral("No other scene can be shown here"));
    }

    void rowStepsKeepRows() {
        std::vector<Uuid> ids;
        for (int i = 0; i < 6; ++i)
            ids.push_back(Uuid::random());
        Uuid fresh = Uuid::random();
        // The pairs cover no change, last row to the front, first row to the end, a mix, filling
        // an empty list and emptying a full one. The mix drops ids[0] and ids[2], puts ids[3]
        // ahead of ids[1] and adds a new row between them.
        std::vector<std::pair<std::vector<Uuid>, std::vector<Uuid>>> cases = {
            {{ids[0], ids[1], ids[2]}, {ids[0], ids[1], ids[2]}},
            {{ids[0], ids[1], ids[2]}, {ids[2], ids[0], ids[1]}},
            {{ids[0], ids[1], ids[2]}, {ids[1], ids[2], ids[0]}},
            {{ids[0], ids[1], ids[2], ids[3]}, {ids[3], fresh, ids[1]}},
            {{}, {ids[4], ids[5]}},
            {{ids[4], ids[5]}, {}},
        };
        for (const auto& [from, to] : cases)
            QCOMPARE(apply(from, to), to);
        // Equal lists must give no steps at all. The replay above can't show this, since needless
        // steps that cancel out would reach the same result.
        QVERIFY(rowSteps({ids[0], ids[1]}, {ids[0], ids[1]}).empty());
        // One layer brought to the front is one move, not a rebuild.
        auto steps = rowSteps({ids[0], ids[1], ids[2]}, {ids[2], ids[0], ids[1]});
        QCOMPARE(steps.size(), std::size_t(1));
        // The fields are kind, from and to. Moving only the row at index 2 leaves the other two
        // untouched, so they keep whatever state the view holds for them.
        QCOMPARE(steps[0], (RowStep{RowStep::Kind::move, 2, 0}));
    }

    // These texts are fixed constants, compared word for word, so a change to the wording has to
    // be made here too.
    void refusalTexts() {
        QCOMPARE(
            apptest::q(desktopAudioRefused),
            QStringLiteral("Desktop audio needs sound recording access: turn Divezuz on in system settings → "
                           "Privacy, then reopen Divezuz."));
        QCOMPARE(
            apptest::q(cameraRefused),
            QStringLiteral("Camera access is off. Add your user to the video group, then log in again."));
    }
};

// The moc include below has to stay in this source file. A Q_OBJECT class defined in a .cpp gets
// its meta-object code from there, and without it the suite wouldn't link.
DIVEZUZ_APP_SUITE(SidebarRulesTest);
#include "SidebarRulesTest.moc"
