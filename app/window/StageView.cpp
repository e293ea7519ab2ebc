/*
 * Builds and positions the stage's child widgets for one of two modes: a single framed canvas, or
 * two studio panes with a bar below. refresh() compares the model's mode and orientation with the
 * cached ones and calls rebuild() when either differs, then updates the live border and the
 * empty-scene hint. rebuild() replaces the children and ends in place(), which also runs on every
 * resize and does all the positioning. Pointers of the mode not in use stay null, and the other
 * methods test for that.
 */
#include "app/window/StageView.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/EmptySceneHint.h"
#include "app/window/LayoutGeometry.h"
#include "app/window/ModelChanges.h"
#include "app/window/PreviewView.h"
#include "app/window/WindowModelReads.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// The canvas's rounded clip and outline, laid over the picture: the corners outside the rounded
/// rectangle take the stage's colour, and the outline never takes a click.
class StageBorder : public QWidget {
public:
    explicit StageBorder(QWidget* parent) : QWidget(parent) {
        // The border is the topmost layer and covers the whole frame, so without this it would
        // swallow clicks meant for the editor beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool live = false;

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
        // Qt does not clip the picture here; filling the box minus the rounded rectangle paints
        // over just the four corners, which makes the square picture look rounded.
        painter.fillPath(outside.subtracted(inside), Theme::color(ThemeColor::stage));
        double line = live ? 2 : 1;
        painter.setPen(QPen(Theme::color(live ? ThemeColor::live : ThemeColor::edge), line));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so half of it would fall outside the widget and be cut
        // off. A live line of 2 is therefore inset by 1 on each side, and its radius shrinks by 1
        // to stay concentric with the corners.
        QRectF stroke = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.drawRoundedRect(stroke, r - line / 2, r - line / 2);
    }
};

/// A studio pane until the studio panes are there: a title strip over the pane's picture.
class PlainStudioPane : public QWidget {
public:
    // Stands in when the slots supply no studio pane. The preview role shows the canvas's preview
    // render target, the program role the canvas itself.
    PlainStudioPane(const SlotContext& context, StudioRole role, CanvasID canvas, QWidget* parent)
        : QWidget(parent) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* title = new QLabel(
            role == StudioRole::preview ? QStringLiteral("Preview") : QStringLiteral("Program"), this);
        title->setFont(Theme::font(ThemeFont::captionStrong));
        title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // place() makes a pane headerH taller than the picture; fixing the title at that height
        // leaves the view below it the full paneH.
        title->setFixedHeight(static_cast<int>(StudioGeometry::headerH));
        auto feed = role == StudioRole::preview ? preview::PreviewFeed::target(RenderTarget::preview(canvas))
                                                : preview::PreviewFeed::canvas(canvas);
        auto* view = new PreviewView(context.hub, feed, false, context.forcePreview, this);
        view->setObjectName(role == StudioRole::preview ? QStringLiteral("studioPreview")
                                                        : QStringLiteral("studioProgram"));
        stack->addWidget(title);
        stack->addWidget(view, 1);
    }
};

} // namespace

StageView::StageView(const SlotContext& context, const ViewSlots& viewSlots, double bottomInset,
                     QWidget* parent)
    : QWidget(parent), context_(context), slots_(viewSlots), bottomInset_(bottomInset) {
    setObjectName(QStringLiteral("stageView"));
    onModelChange(context_.model, this,
                  ChangeSet(ModelChange::settings) | ModelChange::collection | ModelChange::session,
                  [this] { refresh(); });
    refresh();
}

// Cheap to call on every model change: the children are recreated just on the first call or when
// mode or orientation changes. studio_ and canvas_ must be set before rebuild(), which reads them.
void StageView::refresh() {
    const AppModel& m = context_.model.model();
    bool studio = m.settings().studioMode;
    CanvasID canvas = m.settings().orientation;
    if (!built_ || studio != studio_ || canvas != canvas_) {
        studio_ = studio;
        canvas_ = canvas;
        rebuild();
    }
    live_ = m.isLive() || m.debugFakeLive();
    if (border_) {
        auto* border = static_cast<StageBorder*>(border_);
        // Compares with the border's own flag, not the previous live_: a border made by a rebuild
        // starts as not live and must still pick up the colour while on air.
        if (border->live != live_) {
            border->live = live_;
            border->update();
        }
    }
    if (hint_) {
        const StudioScene* scene = m.editingScene();
        // A missing editing scene counts as empty, so the hint shows then too.
        hint_->setVisible(!scene || scene->items.empty());
    }
}

void StageView::rebuild() {
    built_ = true;
    // A new orientation or mode gets new views: each preview and editor belongs to one canvas.
    for (QWidget* old : {frame_, previewPane_, programPane_, bar_}) {
        delete old;
    }
    frame_ = nullptr;
    preview_ = nullptr;
    editor_ = nullptr;
    hint_ = nullptr;
    border_ = nullptr;
    previewPane_ = programPane_ = bar_ = nullptr;

    if (studio_) {
        StudioGeometry g = studioGeometry(width(), height(), canvas_);
        for (StudioRole role : {StudioRole::preview, StudioRole::program}) {
            SlotArgs args;
            args.role = role;
            args.canvas = canvas_;
            // A size for the slot to start from, taken from the current window; place() sets the
            // real geometry, which includes the header.
            args.size = QSize(static_cast<int>(g.paneW), static_cast<int>(g.paneH));
            QWidget* pane = slots_.make(ViewSlot::studioPane, context_, args, this);
            if (!pane) {
                pane = new PlainStudioPane(context_, role, canvas_, this);
            }
            (role == StudioRole::preview ? previewPane_ : programPane_) = pane;
            // Qt keeps a child hidden when it is added to a parent that is already visible, as
            // happens on a later rebuild, so it is shown explicitly.
            pane->show();
        }
        bar_ = slots_.make(ViewSlot::transitionBar, context_, {}, this);
        // An empty widget keeps transitionBar() non-null in studio mode.
        if (!bar_) {
            bar_ = new QWidget(this);
        }
        bar_->show();
    } else {
        frame_ = new QWidget(this);
        frame_->setAccessibleName(canvasName(canvas_) + QStringLiteral(" ") + canvasRatio(canvas_) +
                                  QStringLiteral(" preview"));
        preview_ = new PreviewView(context_.hub, preview::PreviewFeed::canvas(canvas_), false,
                                   context_.forcePreview, frame_);
        preview_->setObjectName(QStringLiteral("stage"));
        SlotArgs args;
        args.canvas = canvas_;
        editor_ = slots_.make(ViewSlot::canvasEditor, context_, args, frame_);
        hint_ = new EmptySceneHint(frame_);
        border_ = new StageBorder(frame_);
        frame_->show();
    }
    // A rebuild caused by a model change brings no resize event, so the new children are
    // positioned here.
    place();
}

void StageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::stage));
}

void StageView::resizeEvent(QResizeEvent*) {
    place();
}

void StageView::place() {
    double W = width();
    double H = height();
    if (studio_) {
        StudioGeometry g = studioGeometry(W, H, canvas_);
        double paneFrameH = g.paneH + StudioGeometry::headerH;
        if (g.stacked) {
            // Stacked panes: preview, gap, program, a small space, then the bar, all centred as
            // one block. The offsets below add up the same parts in the same order, so a change to
            // one needs the other.
            double totalH = 2 * paneFrameH + StudioGeometry::gap + Theme::space().s + StudioGeometry::barH;
            double top = (H - totalH) / 2;
            double left = (W - g.paneW) / 2;
            if (previewPane_) previewPane_->setGeometry(QRectF(left, top, g.paneW, paneFrameH).toRect());
            if (programPane_) {
                programPane_->setGeometry(
                    QRectF(left, top + paneFrameH + StudioGeometry::gap, g.paneW, paneFrameH).toRect());
            }
            if (bar_) {
                bar_->setGeometry(QRectF((W - g.barW) / 2,
                                         top + 2 * paneFrameH + StudioGeometry::gap + Theme::space().s,
                                         g.barW, StudioGeometry::barH)
                                      .toRect());
            }
            return;
        }
        // Side by side, the two panes and their gap are centred as a row. With a width of 1000,
        // panes of 400 and a gap of 10, the row is 810 wide and starts at 95.
        double rowW = 2 * g.paneW + StudioGeometry::gap;
        double totalH = paneFrameH + Theme::space().s + StudioGeometry::barH;
        double top = (H - totalH) / 2;
        double left = (W - rowW) / 2;
        if (previewPane_) {
            previewPane_->setGeometry(QRectF(left, top, g.paneW, paneFrameH).toRect());
        }
        if (programPane_) {
            programPane_->setGeometry(
                QRectF(left + g.paneW + StudioGeometry::gap, top, g.paneW, paneFrameH).toRect());
        }
        if (bar_) {
            bar_->setGeometry(
                QRectF((W - g.barW) / 2, top + paneFrameH + Theme::space().s, g.barW, StudioGeometry::barH)
                    .toRect());
        }
        return;
    }
    if (!frame_) {
        return;
    }
    StageFit fit = stageFit(W, H, bottomInset_, canvas_);
    // The picture is centred in the area above the inset, not in the whole widget. At a height of
    // 700 with an inset of 100 the area is 600, so a picture 540 high starts at 30.
    double areaH = std::max(H - bottomInset_, 0.0);
    frame_->setGeometry(
        QRectF((W - fit.width) / 2, (areaH - fit.height) / 2, fit.width, fit.height).toRect());
    QRect inner(QPoint(0, 0), frame_->size());
    // Raising each layer in turn fixes the stacking from bottom to top: picture, editor, hint,
    // border. The editor may be null when its slot makes none.
    for (QWidget* layer : {static_cast<QWidget*>(preview_), editor_, static_cast<QWidget*>(hint_), border_}) {
        if (layer) {
            layer->setGeometry(inner);
            layer->raise();
        }
    }
}

} // namespace divezuz::window
