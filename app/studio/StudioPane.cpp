/*
 * Stacks a picture with its overlays under a header and redraws them from the model. A change in
 * one of the watched parts of the model calls refresh, which takes an AirState snapshot, lets the
 * studio rules turn it into header values and a border style, and hands these to the header and
 * the outline. Geometry takes a separate path: a resize leads to place, which sets sizes and
 * stacking order by hand, as there is no layout.
 */
#include "app/studio/StudioPane.h"

#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/kit/Theme.h"
#include "app/live/DebugFixtures.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/studio/CanvasHeader.h"
#include "app/window/ModelChanges.h"
#include "app/window/PreviewView.h"

#include <QPainter>
#include <QPainterPath>

namespace divezuz::studio {

using kit::Theme;
using kit::ThemeColor;

namespace {

constexpr double headerHeight = 26;

/// The rounded clip and the border, over the picture; clicks go through it to the editor.
class PaneOutline : public QWidget {
public:
    explicit PaneOutline(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Set by StudioPane::refresh, which must call update() afterwards for the new style to be
    // painted.
    BorderStyle style;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        double r = Theme::radius().s;
        QRectF box(rect());
        QPainterPath outside;
        outside.addRect(box);
        QPainterPath inside;
        inside.addRoundedRect(box, r, r);
        // The corners are not really clipped: the area between the box and the rounded box is
        // painted over in the stage colour, so the picture seems to have round corners.
        painter.fillPath(outside.subtracted(inside), Theme::color(ThemeColor::stage));
        ThemeColor token = style.color == BorderColor::accent ? ThemeColor::accent
                           : style.color == BorderColor::live ? ThemeColor::live
                                                              : ThemeColor::edge;
        QColor color = kit::withOpacity(Theme::color(token), style.opacity);
        QPen pen(color, style.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path moves in by half the pen width to keep the
        // whole stroke inside the widget. A width of 1.5 gives an inset of 0.75, and the radius
        // shrinks by the same amount so that the curves stay parallel.
        double w = style.width / 2;
        painter.drawRoundedRect(box.adjusted(w, w, -w, -w), r - w, r - w);
    }
};

} // namespace

// Copies what the rules need out of the model, so they work on one consistent snapshot. With the
// debug flag set, made-up output statistics replace the real ones; the two are never mixed.
AirState airState(const qt::QtAppModel& model) {
    const AppModel& m = model.model();
    AirState air;
    air.live = m.isLive();
    air.fakeLive = m.debugFakeLive();
    air.editing = m.settings().orientation;
    if (air.fakeLive) {
        air.outputs = live::DebugFixtures::fakeOutputStats(m);
    } else {
        for (const auto& [id, stats] : m.outputStats())
            air.outputs.push_back(stats);
    }
    return air;
}

StudioPane::StudioPane(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, PaneRole role,
                       CanvasID canvas, bool forcePreview, QWidget* parent)
    : QWidget(parent), model_(model), role_(role), canvas_(canvas) {
    setObjectName(role == PaneRole::preview ? QStringLiteral("previewPane") : QStringLiteral("programPane"));
    header_ = new CanvasHeader(this);
    picture_ = new QWidget(this);
    auto feed = role == PaneRole::preview ? preview::PreviewFeed::target(RenderTarget::preview(canvas))
                                          : preview::PreviewFeed::canvas(canvas);
    preview_ = new window::PreviewView(std::move(hub), feed, false, forcePreview, picture_);
    preview_->setObjectName(role == PaneRole::preview ? QStringLiteral("studioPreview")
                                                      : QStringLiteral("studioProgram"));
    // The program pane gets no editor, so editor_ stays null there and code that uses it has to
    // check.
    if (role == PaneRole::preview) editor_ = new editor::CanvasEditorWidget(model, canvas, {}, picture_);
    outline_ = new PaneOutline(picture_);
    window::onModelChange(model, this,
                          ChangeSet(ModelChange::collection) | ModelChange::settings | ModelChange::session |
                              ModelChange::stats | ModelChange::view,
                          [this] { refresh(); });
    // The subscription reports later changes; this call fills the header and border for the state
    // at construction.
    refresh();
}

void StudioPane::refresh() {
    const AppModel& m = model_.model();
    AirState air = airState(model_);
    HeaderValues values = headerValues(role_, canvas_, m.collection(), air);
    header_->setValues(values);
    picture_->setAccessibleName(QString::fromStdString(studio::accessibleName(role_, values.detail)));
    BorderStyle border = borderStyle(role_, air);
    // The model's statistics can change often while the border rarely does, so the outline is
    // repainted only when its style differs from the last one applied.
    if (!(border == border_)) {
        border_ = border;
        static_cast<PaneOutline*>(outline_)->style = border;
        outline_->update();
    }
}

void StudioPane::resizeEvent(QResizeEvent*) {
    place();
}

void StudioPane::place() {
    header_->setGeometry(0, 0, width(), static_cast<int>(headerHeight));
    // A pane of 640 by 386 gives a picture of 640 by 360 below the header; a pane lower than the
    // header gets a height of 0, not a negative one.
    picture_->setGeometry(0, static_cast<int>(headerHeight), width(),
                          std::max(0, height() - int(headerHeight)));
    QRect inner(QPoint(0, 0), picture_->size());
    // Raising in list order leaves the outline on top, the editor below it and the video at the
    // bottom. The cast gives the list a single element type.
    for (QWidget* layer : {static_cast<QWidget*>(preview_), editor_, outline_}) {
        if (layer) {
            layer->setGeometry(inner);
            layer->raise();
        }
    }
}

} // namespace divezuz::studio
