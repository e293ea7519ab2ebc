/*
 * Builds the band across the top of the marquee and keeps its status line current. refresh() reads
 * the model, composes the line and stores it in text_; fit() then turns text_ into what the label
 * shows, so the label may hold a shortened copy while text_ stays whole. Model changes reach the
 * label through refresh(), width changes through resizeEvent(), and both end in fit().
 */
#include "app/window/MarqueeBand.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/LayoutGeometry.h"
#include "app/window/ModelChanges.h"
#include "app/window/StatusPills.h"
#include "app/window/WindowModelReads.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

MarqueeBand::MarqueeBand(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("marqueeBand"));
    const kit::SpaceTokens& space = Theme::space();
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 3 keeps the row clear of the 3-pixel accent bar that paintEvent() draws
    // along the lower edge.
    row->setContentsMargins(static_cast<int>(space.xl), 0, static_cast<int>(space.xl), 3);
    row->setSpacing(static_cast<int>(space.l));
    badge_ = new OnAirBadge(&context.model, true, this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("marqueeStatus"));
    status_->setFont(Theme::font(ThemeFont::status));
    // Ignored keeps the text's own width out of the layout. Otherwise a long line would widen the
    // label, and fit() would measure against a width the text itself had set.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addWidget(status_, 1, Qt::AlignVCenter);
    // A null result leaves the band without a button, and the status label takes that room too.
    if (QWidget* goLive = viewSlots.make(ViewSlot::goLiveButton, context, {}, this)) {
        row->addWidget(goLive, 0, Qt::AlignVCenter);
    }
    onModelChange(context_.model, this,
                  ChangeSet(ModelChange::settings) | ModelChange::destinations | ModelChange::collection |
                      ModelChange::session,
                  [this] { refresh(); });
    refresh();
}

void MarqueeBand::refresh() {
    AppModel& m = context_.model.model();
    CanvasID canvas = m.settings().orientation;
    const StudioScene* scene = m.collection().activeScene();
    DestinationCounts counts = destinationCounts(m, canvas);
    std::string text = marqueeStatusText(scene ? std::optional(scene->name) : std::nullopt, canvas,
                                         m.isLive() || m.debugFakeLive(), counts.accepted, counts.ready,
                                         Theme::type().statusUppercase);
    QString shown = QString::fromStdString(text);
    // An unchanged line skips the font search, so repeated session changes cost little here.
    if (shown != text_) {
        text_ = shown;
        fit();
    }
}

void MarqueeBand::resizeEvent(QResizeEvent*) {
    fit();
}

void MarqueeBand::fit() {
    // Shrink to 0.6 of the status size before truncating.
    QFont font = Theme::font(ThemeFont::status);
    // pixelSize() is -1 for a font sized in points; the point size is scaled then.
    double full = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    int room = std::max(status_->width(), 1);
    // Tries nine sizes, 1.0 down to 0.6 in steps of 0.05. The 1e-9 keeps rounding in the repeated
    // subtraction from dropping the last one. If none fits, the font stays at 0.6 and elidedText()
    // cuts the text.
    for (double scale = 1.0; scale >= 0.6 - 1e-9; scale -= 0.05) {
        if (font.pixelSize() > 0) {
            font.setPixelSize(std::max(1, static_cast<int>(full * scale)));
        } else {
            font.setPointSizeF(full * scale);
        }
        if (QFontMetrics(font).horizontalAdvance(text_) <= room) {
            break;
        }
    }
    status_->setFont(font);
    status_->setText(QFontMetrics(font).elidedText(text_, Qt::ElideRight, room));
}

void MarqueeBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::panel));
    // MarqueeBand::height is a constant that hides the inherited method, so the actual height
    // needs the QWidget:: qualifier.
    painter.fillRect(QRect(0, QWidget::height() - 3, width(), 3), Theme::color(ThemeColor::accentFill));
}

} // namespace divezuz::window
