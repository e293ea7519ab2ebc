/*
 * A fixed-size button that draws a filled circle with a symbol and a caption below it. refresh
 * reads the model, sets the caption, accessible name and end_, and asks for a repaint; paintEvent
 * draws from that state alone. It runs once at construction and again on settings or session
 * changes, while a click goes to the main view.
 */
#include "app/window/RailGoLiveControl.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/MainView.h"
#include "app/window/ModelChanges.h"
#include "app/window/WindowModelReads.h"

#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

RailGoLiveControl::RailGoLiveControl(const SlotContext& context, QWidget* parent)
    : QAbstractButton(parent), context_(context) {
    setObjectName(QStringLiteral("railGoLive"));
    setFixedSize(84, 88);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { context_.view.goLiveRoad(); });
    onModelChange(context_.model, this, ChangeSet(ModelChange::settings) | ModelChange::session,
                  [this] { refresh(); });
    refresh();
}

// A debug fake live state counts as live here. The accessible name includes the canvas
// orientation, so a settings change can alter it while the caption stays the same.
void RailGoLiveControl::refresh() {
    const AppModel& m = context_.model.model();
    end_ = m.isLive() || m.debugFakeLive();
    setText(end_ ? QStringLiteral("End") : QStringLiteral("Go Live"));
    setAccessibleName(end_ ? QStringLiteral("End stream")
                           : QStringLiteral("Go live in ") + canvasName(m.settings().orientation));
    update();
}

void RailGoLiveControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double s = Theme::space().xs;
    QFont caption = Theme::font(ThemeFont::caption);
    caption.setBold(true);
    double captionH = QFontMetricsF(caption).height();
    // Centres circle, gap and caption as one block: with a gap of 4 and a caption height of 16,
    // top is (88 - 56 - 4 - 16) / 2 = 6.
    double top = (height() - 56 - s - captionH) / 2;
    QRectF circle((width() - 56) / 2.0, top, 56, 56);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(end_ ? ThemeColor::liveFill : ThemeColor::accentFill));
    painter.drawEllipse(circle);
    QString symbol = end_ ? QStringLiteral("stop.fill") : QStringLiteral("dot.radiowaves.left.and.right");
    QPixmap glyph = kit::Icons::pixmap(symbol, Theme::color(end_ ? ThemeColor::onLive : ThemeColor::onAccent),
                                       20, devicePixelRatioF());
    // Half of the glyph's 20 units is taken off each way to centre it in the circle.
    painter.drawPixmap(QPointF(circle.center().x() - 10, circle.center().y() - 10), glyph);
    painter.setFont(caption);
    painter.setPen(Theme::color(ThemeColor::text));
    painter.drawText(QRectF(0, circle.bottom() + s, width(), captionH), Qt::AlignCenter, text());
}

} // namespace divezuz::window
