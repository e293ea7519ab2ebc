/*
 * Places the board's pieces by hand, since only the right column has a Qt layout of its own. The
 * constructor creates each piece once; place() then asks boardGeometry for the sizes, from the
 * window size, the settings and the number of mixer sources, and moves the pieces into one of two
 * arrangements. Model changes and changes of the mixer's content run place() again. It records the
 * arrangement in sideBySide_, which paintEvent reads, so the flag and the stage's rectangle have
 * to be set before the repaint is asked for.
 */
#include "app/window/BoardLayout.h"

#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/LayoutGeometry.h"
#include "app/window/LayoutPieces.h"
#include "app/window/MixerSlot.h"
#include "app/window/ModelChanges.h"
#include "app/window/OrientationChooser.h"
#include "app/window/PanelRegion.h"
#include "app/window/StageCaption.h"
#include "app/window/StageView.h"
#include "app/window/StatusPills.h"
#include "app/window/WindowModelReads.h"

#include <QBoxLayout>
#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;

BoardLayout::BoardLayout(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent)
    : WindowLayout(context, ThemeColor::window, parent) {
    setObjectName(QStringLiteral("boardLayout"));
    int l = static_cast<int>(Theme::space().l);
    stage_ = new StageView(context, viewSlots, 0, this);
    lower_ = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::top, this);
    side_ = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::leading, this);
    caption_ = new StageCaption(context.model, false, this);
    mixer_ = new MixerSlot(context, viewSlots, 4, false, this);

    right_ = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::leading, this);
    auto* column = new QVBoxLayout(right_);
    column->setContentsMargins(l, l, l, l);
    column->setSpacing(l);
    badge_ = new OnAirBadge(&context.model, false, right_);
    chooser_ = new OrientationChooser(context.model, OrientationChooser::Style::tiles, right_);
    column->addWidget(badge_);
    column->addWidget(chooser_);
    column->addWidget(new kit::Hairline(right_));
    addGoingLivePieces(column, context, viewSlots, right_);

    // These are the changes that can alter what place() reads: orientation and studio mode from
    // the settings, and the list of mixer sources.
    onModelChange(context_.model, this,
                  ChangeSet(ModelChange::settings) | ModelChange::selection | ModelChange::collection,
                  [this] { place(); });
    // Whether the mixer shows decides the height of the lower panel, so a switch of its content
    // needs a new pass.
    connect(mixer_, &MixerSlot::contentChanged, this, &BoardLayout::place);
}

// Side by side, place() leaves a margin of l above and below the stage; this fills both with the
// stage colour, so the stage reads as one full-height column.
void BoardLayout::paintEvent(QPaintEvent* event) {
    WindowLayout::paintEvent(event);
    if (sideBySide_) {
        QPainter painter(this);
        painter.fillRect(stage_->geometry().adjusted(0, -static_cast<int>(Theme::space().l), 0,
                                                     static_cast<int>(Theme::space().l)),
                         Theme::color(ThemeColor::stage));
    }
}

void BoardLayout::place() {
    const AppModel& m = context_.model.model();
    const kit::SpaceTokens& space = Theme::space();
    double W = width();
    double H = height();
    BoardGeometry g = boardGeometry(W, H, m.settings().orientation, m.settings().studioMode,
                                    mixer_->showsMixer(), static_cast<int>(mixerSources(m).size()), space);
    sideBySide_ = g.sideBySide;
    double l = space.l;
    right_->setGeometry(QRectF(g.left, 0, g.right, H).toRect());
    if (g.sideBySide) {
        lower_->hide();
        side_->show();
        // The floor of zero keeps a window lower than the two margins from giving a negative
        // height.
        stage_->setGeometry(QRectF(0, l, g.stageW, std::max(H - 2 * l, 0.0)).toRect());
        side_->setGeometry(QRectF(g.stageW, 0, g.left - g.stageW, H).toRect());
        double inner = g.left - g.stageW - 2 * l;
        double captionH = caption_->sizeHint().height();
        caption_->setGeometry(QRectF(g.stageW + l, l, inner, captionH).toRect());
        mixer_->setRows(12, true);
        double top = l + captionH + l;
        mixer_->setGeometry(QRectF(g.stageW + l, top, inner, std::max(H - top - l, 0.0)).toRect());
    } else {
        side_->hide();
        lower_->show();
        stage_->setGeometry(QRectF(0, 0, g.left, g.stageH).toRect());
        // Centres the caption in the 44-high strip between stage and panel: a caption 20 high
        // starts 12 below the stage.
        caption_->setGeometry(QRectF(l, g.stageH + (44 - caption_->sizeHint().height()) / 2.0, g.left - 2 * l,
                                     caption_->sizeHint().height())
                                  .toRect());
        lower_->setGeometry(QRectF(0, g.stageH + 44, g.left, g.panelH).toRect());
        mixer_->setRows(g.mixerRows, false);
        // The inset of l on each side matches the 2 × l that boardGeometry adds to the mixer's
        // estimated height.
        mixer_->setGeometry(
            QRectF(l, g.stageH + 44 + l, g.left - 2 * l, std::max(g.panelH - 2 * l, 0.0)).toRect());
    }
    // Caption and mixer are siblings of the panels, not their children, so only the stacking order
    // keeps them in front of the panel backgrounds.
    caption_->raise();
    mixer_->raise();
    update();
}

} // namespace divezuz::window
