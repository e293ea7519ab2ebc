#include "app/window/OrientationChooser.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

QString canvasName(CanvasID canvas) {
    return canvas == CanvasID::vertical ? QStringLiteral("Portrait") : QStringLiteral("Landscape");
}

QString canvasRatio(CanvasID canvas) {
    return canvas == CanvasID::vertical ? QStringLiteral("9:16") : QStringLiteral("16:9");
}

QString orientationHelp(CanvasID canvas, const std::optional<std::string>& refusal, bool selected) {
    if (refusal && !selected) {
        return QString::fromStdString(*refusal);
    }
    return QStringLiteral("Stream, preview and record in %1 (%2)")
        .arg(canvasName(canvas).toLower(), canvasRatio(canvas));
}

OrientationTile::OrientationTile(CanvasID canvas, bool compact, QWidget* parent)
    : QAbstractButton(parent), canvas_(canvas), compact_(compact) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(canvasName(canvas) + QStringLiteral(" ") + canvasRatio(canvas));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OrientationTile::setState(bool selected, QString resolution) {
    selected_ = selected;
    resolution_ = std::move(resolution);
    update();
}

QSize OrientationTile::sizeHint() const {
    return {compact_ ? 150 : 240, compact_ ? static_cast<int>(Theme::space().row) : 56};
}

void OrientationTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double r = Theme::radius().m;
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(selected_ ? Theme::color(ThemeColor::accent) : Theme::color(ThemeColor::hairline),
                        selected_ ? 1.5 : 1));
    painter.setBrush(Theme::color(selected_ ? ThemeColor::cardRaised : ThemeColor::card));
    painter.drawRoundedRect(box, r, r);

    double m = Theme::space().m;
    // The glyph: the canvas's shape.
    QColor glyphColor = Theme::color(selected_ ? ThemeColor::accent : ThemeColor::secondary);
    QSizeF glyph = canvas_ == CanvasID::vertical ? QSizeF(12, 20) : QSizeF(24, 14);
    QRectF glyphRect(QPointF(m + (24 - glyph.width()) / 2, (height() - glyph.height()) / 2), glyph);
    painter.setPen(QPen(glyphColor, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(glyphRect, 2.5, 2.5);

    double x = m + 24 + m;
    QFont headline = Theme::font(ThemeFont::headline);
    QFont stat = Theme::font(ThemeFont::stat);
    QFontMetrics hm(headline);
    double top = compact_ || resolution_.isEmpty()
                     ? (height() - hm.height()) / 2.0
                     : (height() - hm.height() - QFontMetrics(stat).height()) / 2.0;
    painter.setFont(headline);
    painter.setPen(Theme::color(ThemeColor::text));
    painter.drawText(QPointF(x, top + hm.ascent()), canvasName(canvas_));
    painter.setFont(stat);
    painter.setPen(Theme::color(selected_ ? ThemeColor::text : ThemeColor::secondary));
    painter.drawText(
        QPointF(x + hm.horizontalAdvance(canvasName(canvas_)) + Theme::space().xs, top + hm.ascent()),
        canvasRatio(canvas_));
    if (!compact_ && !resolution_.isEmpty()) {
        painter.setPen(Theme::color(ThemeColor::tertiary));
        painter.drawText(QPointF(x, top + hm.height() + QFontMetrics(stat).ascent()), resolution_);
    }

    // The selection mark.
    QRectF mark(width() - m - 20, (height() - 20) / 2.0, 20, 20);
    QColor markColor = Theme::color(selected_ ? ThemeColor::accent : ThemeColor::secondary);
    painter.setPen(QPen(markColor, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColor);
        painter.drawEllipse(mark.adjusted(3, 3, -3, -3));
        painter.setPen(
            QPen(Theme::color(ThemeColor::panel), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPointF c = mark.center();
        painter.drawPolyline(
            QPolygonF({c + QPointF(-3.5, 0.2), c + QPointF(-1, 2.8), c + QPointF(3.8, -2.6)}));
    }
}

OrientationChooser::OrientationChooser(qt::QtAppModel& model, Style style, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Orientation"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(Theme::space().s));
    bool compact = style == Style::compact;
    landscape_ = new OrientationTile(CanvasID::landscape, compact, this);
    vertical_ = new OrientationTile(CanvasID::vertical, compact, this);
    if (compact) {
        auto* row = new QHBoxLayout;
        row->setSpacing(static_cast<int>(Theme::space().s));
        row->addWidget(landscape_);
        row->addWidget(vertical_);
        stack->addLayout(row);
    } else {
        auto* title = new QLabel(QStringLiteral("Orientation"), this);
        title->setFont(Theme::font(ThemeFont::headline));
        stack->addWidget(title);
        stack->addWidget(landscape_);
        stack->addWidget(vertical_);
    }
    notice_ = new QLabel(this);
    notice_->setWordWrap(true);
    notice_->setFont(Theme::font(ThemeFont::caption));
    notice_->setProperty("role", QStringLiteral("secondary"));
    stack->addWidget(notice_);
    for (OrientationTile* tile : {landscape_, vertical_}) {
        connect(tile, &QAbstractButton::clicked, this,
                [this, tile] { model_.model().setOrientation(tile->canvas()); });
    }
    connect(&model_, &qt::QtAppModel::changed, this, &OrientationChooser::refresh);
    refresh();
}

OrientationTile* OrientationChooser::tile(CanvasID canvas) const {
    return canvas == CanvasID::vertical ? vertical_ : landscape_;
}

void OrientationChooser::refresh() {
    AppModel& m = model_.model();
    const Settings& s = m.settings();
    auto refusal = m.switchingBlockedMessage();
    for (OrientationTile* tile : {landscape_, vertical_}) {
        const auto& output =
            tile->canvas() == CanvasID::vertical ? s.encoding.vertical : s.encoding.landscape;
        bool selected = s.orientation == tile->canvas();
        tile->setState(
            selected,
            QStringLiteral("%1 × %2 · %3 fps").arg(output.width).arg(output.height).arg(output.fps));
        tile->setToolTip(orientationHelp(tile->canvas(), refusal, selected));
    }
    const auto& notice = m.orientationNotice();
    notice_->setVisible(notice.has_value());
    notice_->setText(notice ? QString::fromStdString(*notice) : QString());
}

} // namespace divezuz::window
