// The canvas editor's costs at 1920 × 1080 on the offscreen platform, with 20 colour layers selected,
// one hovered and snap guides showing:
// - overlay refresh plus paint into an image, beside the same shapes (readout included) as items of
//   a QGraphicsScene rendered into the same image, and their ratio;
// - one move step of a drag split into geometry and snapping, the commit (collection copy, compare,
//   assignment, engine apply) and the repaint, each as p50 and p99 in per cent of a 60 Hz frame.
// Loaded machine: figures are indicative.

#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/qt/QtAppModel.h"

#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/Snapping.h"
#include "VavirAzozuzOda/geometry/TransformMath.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

using namespace divezuz;
using namespace divezuz::testing;
using Clock = std::chrono::steady_clock;
// About 16.67 ms, the whole that the drag figures are percentages of.
constexpr double frameMs = 1000.0 / 60;

// The application, model and widget both benchmarks work on, held in the middle of a drag. `app`
// is declared first so that it is destroyed last, after everything that needs Qt.
struct Bench {
    std::unique_ptr<QApplication> app;
    ModelFixture fixture;
    std::unique_ptr<qt::QtAppModel> qtModel;
    std::unique_ptr<editor::CanvasEditorWidget> widget;
    QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    // In the order of the scene's items, so `ids[3]` is the layer named "Layer 3".
    std::vector<Uuid> ids;

    Bench() {
        // Qt picks its platform while QApplication is constructed, so this has to come first.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv for its whole life, hence the static
        // storage.
        static int argc = 1;
        static char name[] = "bench_canvas_editor";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        AppModel& m = fixture.start();
        SceneCollection c;
        StudioScene scene = sceneNamed("Main");
        for (int i = 0; i < 20; ++i) {
            auto source = colour("Layer " + std::to_string(i));
            ItemLayout l;
            // Five columns by four rows, each row shifted a little to the right: layer 7 is column
            // 2 of row 1, so x = 0.08 + 0.02 = 0.10 and y = 0.15. Columns are 0.04 apart but
            // layers 0.18 wide, so neighbours overlap.
            l.x = 0.04 * (i % 5) + 0.02 * (i / 5);
            l.y = 0.15 * (i / 5);
            l.width = 0.18;
            l.height = 0.14;
            // Every third layer is turned, such as layer 3 by 45° and layer 18 by 270°, so that
            // outlines and bounding boxes differ.
            l.rotation = i % 3 == 0 ? 15.0 * i : 0;
            c.sources.push_back(source);
            scene.items.push_back(layerOf(source, l));
        }
        c.scenes = {scene};
        c.activeSceneID = scene.id;
        open(m, c);
        for (const auto& item : scene.items)
            ids.push_back(item.id);
        m.setSelection({ids.begin(), ids.end()});
        m.setSelectedItemID(ids[3]);
        qtModel = std::make_unique<qt::QtAppModel>(fixture.model);
        widget = std::make_unique<editor::CanvasEditorWidget>(*qtModel, CanvasID::landscape);
        widget->resize(1920, 1080);
        // Hover over one layer, then start a move so that guides and the readout show.
        widget->controller().hover({1700, 900});
        widget->controller().press({200, 100}, {}, 1);
        // No release follows until the destructor, so the drag stays open through both benchmarks.
        widget->controller().drag({955, 300}, {});
    }
    ~Bench() {
        // Ends the open drag while the widget and the model are still there, then takes things
        // down in reverse order of construction, since the widget was built on `qtModel` and that
        // on the fixture's model.
        widget->controller().release({});
        widget.reset();
        qtModel.reset();
        fixture.stop();
    }
};

// Built on the first call and shared from then on, so a later benchmark starts from the state the
// earlier one left.
Bench& bench() {
    static Bench shared;
    return shared;
}

// The image is cleared first because rendering draws over what is already there, and refresh
// brings the overlay up to date before it is painted.
void paintOverlay(Bench& b) {
    b.image.fill(Qt::transparent);
    b.widget->controller().refresh();
    b.widget->render(&b.image);
}

/// The same outlines, handles, knob and guides as scene items.
std::unique_ptr<QGraphicsScene> sceneOf(const editor::EditorOverlay& o, QRectF plate,
                                        const QString& readout) {
    auto scene = std::make_unique<QGraphicsScene>(0, 0, 1920, 1080);
    QColor accent(0xE0, 0xA0, 0x20);
    auto pen = [&](double width, QList<qreal> dashes = {}) {
        QPen p(accent, width);
        // A cosmetic pen keeps its width in pixels whatever the painter's scale.
        p.setCosmetic(true);
        if (!dashes.isEmpty()) p.setDashPattern(dashes);
        return p;
    };
    auto polygon = [](const editor::Outline& outline) {
        QPolygonF p;
        for (const Point& point : outline)
            p << QPointF(point.x, point.y);
        return p;
    };
    // Items of equal z value stack in the order they are added, so guides lie at the bottom and
    // the readout's plate and text on top.
    for (const auto& s : o.guides)
        scene->addLine(QLineF(s.first.x, s.first.y, s.second.x, s.second.y), pen(1, {5, 4}));
    for (const auto& h : o.hover)
        scene->addPolygon(polygon(h), pen(1));
    for (const auto& s : o.secondary)
        scene->addPolygon(polygon(s), pen(1, {4, 3}));
    for (const auto& s : o.outline)
        scene->addPolygon(polygon(s), pen(1.5));
    if (o.knob) {
        scene->addLine(QLineF(o.knob->first.x, o.knob->first.y, o.knob->second.x, o.knob->second.y),
                       pen(1.5));
        // The ellipse takes its top-left corner, so half of the 9 pixel diameter is taken off to
        // centre it on the line's end.
        scene->addEllipse(o.knob->second.x - 4.5, o.knob->second.y - 4.5, 9, 9, pen(1.5), Qt::white);
    }
    for (const Rect& r : o.handles)
        scene->addRect(r.origin.x, r.origin.y, r.size.width, r.size.height, pen(1.5), Qt::white);
    QPainterPath rounded;
    rounded.addRoundedRect(plate, 4, 4);
    scene->addPath(rounded, Qt::NoPen, QColor(40, 40, 48, 235));
    auto* text = scene->addSimpleText(readout);
    text->setPos(plate.x() + 6, plate.y() + 3);
    return scene;
}

void BM_OverlayBesideGraphicsScene(benchmark::State& state) {
    Bench& b = bench();
    // Built once outside the loop, so the graphics scene is charged for rendering only. The
    // readout is dereferenced unchecked and relies on the drag that Bench leaves open.
    auto scene = sceneOf(b.widget->controller().overlay(), b.widget->readoutPlate(),
                         QString::fromStdString(b.widget->controller().readout()->text));
    double overlay = 0, graphics = 0, refresh = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Timed on its own but also inside t0 to t1, so `refresh_ms` is a part of `overlay_ms`,
        // not an addition to it.
        b.widget->controller().refresh();
        refresh += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        b.image.fill(Qt::transparent);
        b.widget->render(&b.image);
        auto t1 = Clock::now();
        b.image.fill(Qt::transparent);
        {
            // The inner block ends the painter before t2 is taken, so finishing the drawing is
            // part of the measured time.
            QPainter painter(&b.image);
            painter.setRenderHint(QPainter::Antialiasing);
            scene->render(&painter);
        }
        auto t2 = Clock::now();
        overlay += std::chrono::duration<double, std::milli>(t1 - t0).count();
        graphics += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["overlay_ms"] = overlay / n;
    state.counters["refresh_ms"] = refresh / n;
    state.counters["qgraphicsscene_ms"] = graphics / n;
    // Below 1 the overlay is the cheaper one; the tiny floor prevents a division by zero.
    state.counters["overlay_per_scene"] = overlay / std::max(graphics, 1e-9);
}
BENCHMARK(BM_OverlayBesideGraphicsScene)->Unit(benchmark::kMillisecond)->Iterations(60);

// Sorts its own copy, so the caller's samples keep their order. The index is rounded down: for 200
// samples p99 is 0.99 × 199 = 197.01, so element 197, the third largest. `v` must not be empty, as
// `size() - 1` would wrap around.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_DragStep(benchmark::State& state) {
    Bench& b = bench();
    AppModel& m = *b.fixture.model;
    auto& controller = b.widget->controller();
    const Uuid moved = b.ids[3];
    std::vector<double> geometry, commit, repaint;
    int step = 0;
    for (auto _ : state) {
        ++step;
        // The two cycles of 40 and 25 steps only line up again after 200, so no offset repeats
        // within the 200 iterations.
        Point delta{static_cast<double>(step % 40), static_cast<double>(step % 25)};
        auto t0 = Clock::now();
        auto item = *controller.editorItem(moved);
        std::vector<Rect> others;
        // The moved layer is left out, or it would find its own edges as snap targets.
        for (const Uuid& id : b.ids)
            if (id != moved) others.push_back(controller.editorItem(id)->boundingBox());
        Snapping::Targets targets(controller.canvasSize(), others);
        auto snap = Snapping::snapMove(item.boundingBox().offsetBy(delta.x, delta.y), targets, 6);
        // The snap correction is added to the raw movement: a delta of 10 with an offset of 2
        // moves the layer by 12.
        ItemGeometry g =
            TransformMath::moved(item.geometry, {delta.x + snap.offset.x, delta.y + snap.offset.y});
        // Turns the moved geometry back into the layout form that the collection stores.
        ItemLayout layout = LayoutMath::layout(item.layout, g, controller.canvasSize(), item.native);
        auto t1 = Clock::now();
        auto at = *m.indexPath(moved);
        // The whole collection is copied, changed and handed back, so the copy counts towards the
        // commit time as well as the edit.
        SceneCollection c = m.collection();
        c.scenes[at.scene].items[at.item].layouts[CanvasID::landscape] = layout;
        m.editCollection(std::move(c), {"Change Layout", std::nullopt});
        auto t2 = Clock::now();
        paintOverlay(b);
        auto t3 = Clock::now();
        geometry.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        commit.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        repaint.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    // Per cent of one frame: 1.5 ms is 9 per cent.
    auto share = [](double ms) { return 100 * ms / frameMs; };
    state.counters["geometry_snap_p50_pct"] = share(percentile(geometry, 0.5));
    state.counters["geometry_snap_p99_pct"] = share(percentile(geometry, 0.99));
    state.counters["commit_p50_pct"] = share(percentile(commit, 0.5));
    state.counters["commit_p99_pct"] = share(percentile(commit, 0.99));
    state.counters["repaint_p50_pct"] = share(percentile(repaint, 0.5));
    state.counters["repaint_p99_pct"] = share(percentile(repaint, 0.99));
}
// The fixed count makes sure the percentiles have 200 samples to choose from.
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
