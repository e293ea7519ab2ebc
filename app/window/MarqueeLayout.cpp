/*
 * Stacks the marquee's three parts from top to bottom and splits the lower one between the chooser
 * column and the mixer. The constructor creates the widgets and gives them no geometry; place()
 * computes it from the current size, the theme's spacing and the number of mixer sources. Members
 * not declared in MarqueeLayout, such as stage_ and mixer_, come from WindowLayout.
 */
#include "app/window/MarqueeLayout.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/LayoutGeometry.h"
#include "app/window/LayoutPieces.h"
#include "app/window/MarqueeBand.h"
#include "app/window/MixerSlot.h"
#include "app/window/ModelChanges.h"
#include "app/window/OrientationChooser.h"
#include "app/window/PanelRegion.h"
#include "app/window/StageCaption.h"
#include "app/window/StageView.h"
#include "app/window/WindowModelReads.h"

#include <QBoxLayout>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;

MarqueeLayout::MarqueeLayout(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent)
    : WindowLayout(context, ThemeColor::window, parent) {
    setObjectName(QStringLiteral("marqueeLayout"));
    band_ = new MarqueeBand(context, viewSlots, this);
    badge_ = band_->badge();
    stage_ = new StageView(context, viewSlots, 0, this);
    // The caption sits over the stage's lower edge, on the dark picture.
    caption_ = new StageCaption(context.model, true, this);
    lower_ = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::top, this);
    // left_ and mixer_ are children of lower_, so place() positions them in the strip's
    // coordinates, not the window's.
    left_ = new QWidget(lower_);
    auto* column = new QVBoxLayout(left_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Theme::space().s));
    chooser_ = new OrientationChooser(context.model, OrientationChooser::Style::compact, left_);
    column->addWidget(chooser_);
    SlotArgs list;
    list.compact = true;
    addSlotView(column, viewSlots.make(ViewSlot::destinationList, context, list, left_), 1);
    // At most 4 mixer rows, without fill.
    mixer_ = new MixerSlot(context, viewSlots, 4, false, lower_);
    // marqueeGeometry() takes the mixer source count, so a changed collection can move the border
    // between stage and strip without any resize.
    onModelChange(context_.model, this, ModelChange::collection, [this] { place(); });
}

void MarqueeLayout::place() {
    const kit::SpaceTokens& space = Theme::space();
    double W = width();
    double H = height();
    MarqueeGeometry g =
        marqueeGeometry(W, H, static_cast<int>(mixerSources(context_.model.model()).size()), space);
    double l = space.l;
    band_->setGeometry(QRectF(0, 0, W, MarqueeGeometry::bandH).toRect());
    stage_->setGeometry(QRectF(0, MarqueeGeometry::bandH, W, g.stageH).toRect());
    double captionH = caption_->sizeHint().height();
    // The caption's bottom edge ends one spacing above the stage's. With the stage ending at y
    // 600, a spacing of 12 and a caption 20 high, it covers 568 to 588.
    caption_->setGeometry(
        QRectF(space.xl, MarqueeGeometry::bandH + g.stageH - l - captionH, W - 2 * space.xl, captionH)
            .toRect());
    // Caption and stage are overlapping siblings, so the caption has to be on top to be seen.
    caption_->raise();
    lower_->setGeometry(QRectF(0, MarqueeGeometry::bandH + g.stageH, W, g.bottomH).toRect());
    // Clamped at zero, as a strip lower than its two margins would give a negative height.
    double innerH = std::max(g.bottomH - 2 * l, 0.0);
    left_->setGeometry(QRectF(l, l, g.chooserW, innerH).toRect());
    // Three spacings are taken off: left margin, gap and right margin. For W 1440, chooserW 300
    // and a spacing of 16, the mixer starts at 332 and is 1092 wide, ending 16 before the edge.
    mixer_->setGeometry(
        QRectF(l + g.chooserW + l, l, std::max(W - g.chooserW - 3 * l, 0.0), innerH).toRect());
}

} // namespace divezuz::window
