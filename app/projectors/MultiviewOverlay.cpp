/*
 * Keeps a list of cell labels and a pixmap drawn from it. A model change leads to refresh, which
 * compares the new labels and live state with the kept ones and calls redraw only on a difference;
 * a resize calls redraw directly, because the labels are in normalised units and stay valid.
 * Painting just copies the pixmap, and clicks are tested with the same cellRect that placed the
 * drawing.
 */
#include "app/projectors/MultiviewOverlay.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace divezuz::projectors {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

MultiviewOverlay::MultiviewOverlay(qt::QtAppModel& model, CanvasID canvas, QWidget* parent)
    : QWidget(parent), model_(model), canvas_(canvas) {
    setObjectName(QStringLiteral("multiviewOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // The collection supplies names and scenes, the settings supply studio mode, and the live
    // state can change without either, so refresh has to hear of more than the collection.
    window::onModelChange(model_, this,
                          ChangeSet(ModelChange::collection) | ModelChange::settings | ModelChange::session,
                          [this] { refresh(); });
    refresh();
}

QRectF MultiviewOverlay::cellRect(const MultiviewCellLabel& label) const {
    // In a 1600 × 1200 widget the box is 1600 × 900 at y = 150, so a label at (0.5, 0.5) starts at
    // (800, 600).
    const NormRect box = multiviewContentBox(width(), height());
    return {box.x + label.rect.x * box.width, box.y + label.rect.y * box.height, label.rect.width * box.width,
            label.rect.height * box.height};
}

void MultiviewOverlay::refresh() {
    const AppModel& m = model_.model();
    auto labels = multiviewLabels(m.collection(), m.settings().studioMode);
    const bool live = m.isLive() || m.debugFakeLive();
    // The null test forces a first drawing even when the labels and live state equal their initial
    // values.
    if (labels == labels_ && live == programLive_ && !pixmap_.isNull()) return;
    labels_ = std::move(labels);
    programLive_ = live;
    redraw();
}

void MultiviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

void MultiviewOverlay::redraw() {
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels and tagged with the ratio, so the painter below still works in
    // widget units: at ratio 2 a 640 × 360 widget gets 1280 × 720 pixels.
    pixmap_ = QPixmap(size() * ratio);
    pixmap_.setDevicePixelRatio(ratio);
    pixmap_.fill(Qt::transparent);
    ++drawCount_;
    // The picture is always on black: the text colour is the dark appearance's, or it would vanish
    // in the light one.
    const QColor textColor = Theme::color(ThemeColor::text, Theme::direction(), true);
    const QColor programColor =
        programLive_ ? Theme::color(ThemeColor::live) : kit::withOpacity(textColor, 0.6);
    const QColor previewColor = kit::withOpacity(Theme::color(ThemeColor::accent), 0.8);
    QFont font = Theme::font(ThemeFont::caption);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    const QFontMetricsF metrics(font);
    const double xs = Theme::space().xs;
    const double s = Theme::space().s;

    QPainter p(&pixmap_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    for (const MultiviewCellLabel& label : labels_) {
        const QRectF cell = cellRect(label);
        if (label.border != MultiviewCellLabel::Border::none) {
            // Stroked inside the cell's bounds.
            p.setPen(
                QPen(label.border == MultiviewCellLabel::Border::program ? programColor : previewColor, 2));
            p.setBrush(Qt::NoBrush);
            // The pen is 2 wide and centred on its path, so an inset of 1 puts its outer edge on
            // the cell's edge.
            p.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        const QString title = QString::fromStdString(label.title);
        const QSizeF text(metrics.horizontalAdvance(title), metrics.height());
        // The text gets s on its left and right and 2 above and below; the chip's bottom edge lies
        // xs above the cell's.
        const QRectF chip(cell.left() + xs, cell.bottom() - xs - text.height() - 4, text.width() + 2 * s,
                          text.height() + 4);
        QPainterPath shape;
        shape.addRoundedRect(chip, 3, 3);
        p.fillPath(shape, QColor(0, 0, 0, 153));
        p.setPen(textColor);
        p.drawText(chip.adjusted(s, 2, -s, -2), Qt::AlignLeft | Qt::AlignVCenter, title);
    }
    update();
}

void MultiviewOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, pixmap_);
}

void MultiviewOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The base handler ignores the press, which lets it go on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    for (const MultiviewCellLabel& label : labels_) {
        // Program and preview cells carry no scene, so a click on them selects nothing.
        if (label.scene && cellRect(label).contains(event->position())) {
            model_.model().selectScene(*label.scene, true);
            return;
        }
    }
}

} // namespace divezuz::projectors
