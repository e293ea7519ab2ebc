// Projectors and the multiview without windows: kinds (feed, shape, title), where windowed projectors
// open, the multiview's labels and borders, the Scene menu's projector rows and the remux names.
#include "AppTestSupport.h"

#include "app/projectors/MultiviewLabels.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorKind.h"
#include "app/shell/MenuRules.h"
#include "app/shell/RemuxAction.h"
#include "app/window/WindowPlacement.h"

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::projectors;

namespace {

// Builds a collection whose scenes keep the order of the given names. Each scene gets a random id,
// so tests must read ids back from the collection. The active and preview scenes are left unset
// here; a test that needs them sets them itself.
SceneCollection scenes(const std::vector<std::string>& names) {
    SceneCollection c;
    for (const auto& name : names) {
        StudioScene scene;
        scene.id = Uuid::random();
        scene.name = name;
        c.scenes.push_back(scene);
    }
    return c;
}

// Takes the titles out in the order of the labels, so that a test can compare whole lists and
// leave borders and scenes to separate checks.
std::vector<std::string> titles(const std::vector<MultiviewCellLabel>& labels) {
    std::vector<std::string> out;
    for (const auto& label : labels)
        out.push_back(label.title);
    return out;
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data supplies the rows
// for the slot it is named after. The class has no fields: each test builds its own collections
// and rectangles, so the tests don't depend on the order they run in.
class ProjectorRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs a table of projector kinds against one collection with two scenes and one source.
    // Titles are resolved through the collection at the time of asking, while aspect and feed come
    // from the kind alone.
    void kinds() {
        SceneCollection c = scenes({"Intro", "Interview"});
        SourceDescriptor cam;
        cam.id = Uuid::random();
        cam.name = "Cam";
        c.sources.push_back(cam);
        const Uuid interview = c.scenes[1].id;
        struct Row {
            ProjectorKind kind;
            const char* title;
            double aspect;
            preview::PreviewFeed feed;
        };
        // The rows with a random id stand for a scene or source that is gone: the title falls back
        // to the plain word, as in "Scene: Scene · 9:16". Source titles carry no canvas suffix,
        // although their aspect still follows the canvas. The multiview stays 16:9 even for the
        // vertical canvas, as its grid is a landscape picture.
        const Row rows[] = {
            {ProjectorKind::program(CanvasID::landscape), "Program · 16:9", 16.0 / 9,
             preview::PreviewFeed::canvas(CanvasID::landscape)},
            {ProjectorKind::program(CanvasID::vertical), "Program · 9:16", 0.5625,
             preview::PreviewFeed::canvas(CanvasID::vertical)},
            {ProjectorKind::preview(CanvasID::vertical), "Preview · 9:16", 0.5625,
             preview::PreviewFeed::target(RenderTarget::preview(CanvasID::vertical))},
            {ProjectorKind::scene(interview, CanvasID::landscape), "Scene: Interview · 16:9", 16.0 / 9,
             preview::PreviewFeed::target(RenderTarget::scene(interview, CanvasID::landscape))},
            {ProjectorKind::scene(Uuid::random(), CanvasID::vertical), "Scene: Scene · 9:16", 0.5625, {}},
            {ProjectorKind::source(cam.id, CanvasID::vertical), "Source: Cam", 0.5625,
             preview::PreviewFeed::target(RenderTarget::source(cam.id, CanvasID::vertical))},
            {ProjectorKind::source(Uuid::random(), CanvasID::landscape), "Source: Source", 16.0 / 9, {}},
            {ProjectorKind::multiview(CanvasID::vertical), "Multiview · 9:16", 16.0 / 9,
             preview::PreviewFeed::target(RenderTarget::multiview(CanvasID::vertical))},
        };
        for (const Row& row : rows) {
            // The expected titles contain a non-ASCII dot, so they are decoded as UTF-8 before the
            // comparison.
            QCOMPARE(QString::fromStdString(row.kind.title(c)), QString::fromUtf8(row.title));
            QCOMPARE(row.kind.aspect(), row.aspect);
            if (row.kind.kind != ProjectorKind::Case::scene && row.kind.kind != ProjectorKind::Case::source)
                continue;
            // Only ids found in the collection have their feed compared here. The empty feed in
            // the random-id rows is a filler and says nothing about what feed() returns for them.
            if (c.scene(row.kind.id) || c.source(row.kind.id)) QVERIFY(row.kind.feed() == row.feed);
        }
        QVERIFY(ProjectorKind::scene(interview, CanvasID::landscape) ==
                ProjectorKind::scene(interview, CanvasID::landscape));
        // The canvas is part of a kind's identity: one scene on two canvases makes two different
        // projectors.
        QVERIFY(!(ProjectorKind::scene(interview, CanvasID::landscape) ==
                  ProjectorKind::scene(interview, CanvasID::vertical)));
        QVERIFY(ProjectorKind::program(CanvasID::landscape).feed() ==
                preview::PreviewFeed::canvas(CanvasID::landscape));
    }

    // Pure geometry, with the screen, the frame and the open frames passed in, so no window system
    // is needed. Positions are those of the outer frame, while the sizes in the first checks are
    // those of the projector itself.
    void windowedPlacement() {
        QCOMPARE(windowedProjectorSize(16.0 / 9), QSize(640, 360));
        // A portrait projector is 300 wide, and 300 / 0.5625 = 533.3 gives the height of 533.
        QCOMPARE(windowedProjectorSize(9.0 / 16), QSize(300, 533));
        QCOMPARE(windowedProjectorSize(1.0), QSize(640, 640));
        // Frames of 650 × 385 (a 640 × 360 projector in a window manager's frame) tile a 1920 × 1080
        // screen two by two, the grid centred; a fifth cascades from the centre.
        const QRect screen(0, 0, 1920, 1080);
        const QSize frame(650, 385);
        std::vector<QRect> open;
        // Two frames fit across (1300 of 1920) and two down (770 of 1080). The margins are 620 / 2
        // = 310 and 310 / 2 = 155, so the second column starts at 960 and the second row at 540.
        // Cells fill row by row, and each frame placed joins the open list before the next
        // question.
        for (QPoint expected : {QPoint(310, 155), QPoint(960, 155), QPoint(310, 540), QPoint(960, 540)}) {
            QCOMPARE(windowedProjectorOrigin(screen, frame, open), expected);
            open.emplace_back(expected, frame);
        }
        // The centred origin is (1920 - 650) / 2 = 635 and (1080 - 385) / 2 = 347 after dropping
        // the half. The four open frames shift it by 96 each way, which is 24 for each frame.
        QCOMPARE(windowedProjectorOrigin(screen, frame, open), QPoint(635 + 96, 347 + 96));
        // A cell counts as free only where no open frame reaches into it, wherever the user moved that.
        QCOMPARE(windowedProjectorOrigin(screen, frame, {QRect(100, 100, 300, 100)}), QPoint(960, 155));
        // This frame spans x 900 to 999 and so reaches into both upper cells, which begin at 310
        // and 960. The first free cell is the lower left one.
        QCOMPARE(windowedProjectorOrigin(screen, frame, {QRect(900, 150, 100, 100)}), QPoint(310, 540));
        // 1366 × 740 free under a panel: one row of two, then a cascade kept inside.
        const QRect small(0, 28, 1366, 740);
        // The row of two leaves 1366 - 1300 = 66, hence 33 on the left. One row of 385 in 740
        // leaves 177 above it, counted from the screen's own top of 28.
        QCOMPARE(windowedProjectorOrigin(small, frame, {}), QPoint(33, 28 + 177));
        QCOMPARE(windowedProjectorOrigin(small, frame, {QRect(QPoint(33, 205), frame)}), QPoint(683, 205));
        // The only cell, at (25, 7), is taken. One cascade step of 24 gives (49, 31), but a frame
        // 385 high in a screen of 400 can start no lower than 15, so y is held there.
        QCOMPARE(windowedProjectorOrigin(QRect(0, 0, 700, 400), frame, {QRect(QPoint(25, 7), frame)}),
                 QPoint(49, 15));
        // A portrait frame finds no cell of its own grid free beside two landscape ones, but room left
        // of them.
        QCOMPARE(windowedProjectorOrigin(screen, {310, 558},
                                         {QRect(QPoint(310, 155), frame), QRect(QPoint(960, 155), frame)}),
                 QPoint(0, 155));
        // A portrait one on the right half of a wide desktop.
        QCOMPARE(windowedProjectorOrigin(QRect(960, 0, 960, 1080), {310, 558}, {}), QPoint(975, 261));

        // Windows: shrunk to the room there is, then moved the least distance inside.
        QCOMPARE(window::fitInside(QRect(240, 195, 1440, 925), QRect(0, 0, 1920, 1080)),
                 QRect(240, 155, 1440, 925));
        QCOMPARE(window::fitInside(QRect(-30, 195, 1440, 925), QRect(0, 32, 1366, 736)),
                 QRect(0, 32, 1366, 736));
        QCOMPARE(window::fitInside(QRect(500, 40, 400, 300), QRect(0, 32, 1366, 736)),
                 QRect(500, 40, 400, 300));
    }

    void multiviewLabelsAndBorders() {
        SceneCollection c = scenes({"A", "B", "Interview", "D", "E", "F", "G", "H", "I", "J"});
        c.activeSceneID = c.scenes[0].id;
        c.previewSceneID = c.scenes[2].id;
        using Border = MultiviewCellLabel::Border;
        auto studio = multiviewLabels(c, true);
        QCOMPARE(studio.size(), std::size_t(10));
        std::vector<std::string> expected{"PREVIEW · Interview",
                                          "PROGRAM · A",
                                          "1  A",
                                          "2  B",
                                          "3  Interview",
                                          "4  D",
                                          "5  E",
                                          "6  F",
                                          "7  G",
                                          "8  H"};
        // Both lists are sorted first, so this check fixes which labels exist but not the order in
        // which they are returned.
        auto got = titles(studio);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        QVERIFY(got == expected);
        for (const auto& label : studio) {
            if (label.title == "1  A" || label.title.starts_with("PROGRAM"))
                QCOMPARE(label.border, Border::program);
            else if (label.title == "3  Interview" || label.title.starts_with("PREVIEW"))
                QCOMPARE(label.border, Border::preview);
            else
                QCOMPARE(label.border, Border::none);
            // "PR" begins both PREVIEW and PROGRAM, while numbered titles begin with a digit. So
            // only the numbered cells may carry a scene, and each of them must.
            QCOMPARE(label.scene.has_value(), !label.title.starts_with("PR"));
        }
        // Outside studio mode no scene cell is in preview; the preview cell still names the scene.
        for (const auto& label : multiviewLabels(c, false)) {
            if (label.title == "3  Interview") QCOMPARE(label.border, Border::none);
            if (label.title.starts_with("PREVIEW")) QCOMPARE(label.title, std::string("PREVIEW · Interview"));
        }
        // Without scenes the two big cells carry nothing after the dot.
        auto empty = titles(multiviewLabels(SceneCollection{}, true));
        // An empty collection yields the two big cells and no numbered ones; either order is
        // accepted. The outer parentheses keep the commas inside the braces from splitting the
        // macro's argument.
        QVERIFY((empty == std::vector<std::string>{"PREVIEW · ", "PROGRAM · "}) ||
                (empty == std::vector<std::string>{"PROGRAM · ", "PREVIEW · "}));
    }

    // The boxes are worked out from 16:9. At 2000 × 900 the picture is 900 * 16 / 9 = 1600 wide,
    // leaving bands of 200. At 1600 × 1100 it is 900 high, leaving bands of 100. The empty size
    // must give an empty box rather than a division by zero.
    void multiviewBox_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("box");
        QTest::newRow("16:9") << QSizeF(1600, 900) << QRectF(0, 0, 1600, 900);
        QTest::newRow("wider: bands left and right") << QSizeF(2000, 900) << QRectF(200, 0, 1600, 900);
        QTest::newRow("taller: bands above and below") << QSizeF(1600, 1100) << QRectF(0, 100, 1600, 900);
        QTest::newRow("empty") << QSizeF(0, 0) << QRectF(0, 0, 0, 0);
    }

    void multiviewBox() {
        QFETCH(QSizeF, size);
        QFETCH(QRectF, box);
        // The NormRect returned here is in the units of the size passed in, not in fractions from
        // 0 to 1.
        NormRect r = multiviewContentBox(size.width(), size.height());
        QCOMPARE(QRectF(r.x, r.y, r.width, r.height), box);
    }

    // Program and preview rows appear for both canvases whatever canvas is passed. The canvas
    // argument decides only what the scene and multiview rows open. Rows are checked by index, so
    // a new row placed above them moves the 4 and 5 below.
    void sceneMenuRows() {
        SceneCollection c = scenes({"Interview"});
        std::vector<QString> got;
        for (const auto& row : shell::projectorMenuRows(&c.scenes[0], CanvasID::vertical))
            got.push_back(row.title);
        QVERIFY((got == std::vector<QString>{"Program 16:9", "Program 9:16", "Preview 16:9", "Preview 9:16",
                                             QString::fromUtf8("Scene “Interview”"), "Multiview"}));
        auto rows = shell::projectorMenuRows(&c.scenes[0], CanvasID::vertical);
        QVERIFY(rows[4].kind == ProjectorKind::scene(c.scenes[0].id, CanvasID::vertical));
        QVERIFY(rows[5].kind == ProjectorKind::multiview(CanvasID::vertical));
        // Without a scene its row is left out rather than shown empty, so five of the six remain.
        QCOMPARE(shell::projectorMenuRows(nullptr, CanvasID::landscape).size(), std::size_t(5));
    }

    // The suffix goes before the last extension only, so dots earlier in the name survive. The
    // extension is rewritten to match the container: .MOV becomes .mov and .m4v becomes .mp4.
    void remuxNames_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<bool>("quickTime");
        QTest::newRow("mp4") << "/rec/Show.mp4"
                             << "/rec/Show (remuxed).mp4" << false;
        QTest::newRow("upper-case MOV") << "/rec/Show.MOV"
                                        << "/rec/Show (remuxed).mov" << true;
        QTest::newRow("dots in the name") << "/rec/2026.12.14 Show.mov"
                                          << "/rec/2026.12.14 Show (remuxed).mov" << true;
        QTest::newRow("m4v counts as MPEG-4") << "/rec/Show.m4v"
                                              << "/rec/Show (remuxed).mp4" << false;
    }

    void remuxNames() {
        QFETCH(QString, source);
        QFETCH(QString, suggested);
        QFETCH(bool, quickTime);
        // The paths are only computed from text, so the /rec files need not exist.
        QCOMPARE(QString::fromStdString(shell::suggestedRemuxPath(source.toStdString()).string()), suggested);
        QCOMPARE(shell::remuxesToQuickTime(source.toStdString()), quickTime);
    }
};

DIVEZUZ_APP_SUITE(ProjectorRulesTest);
#include "ProjectorRulesTest.moc"
