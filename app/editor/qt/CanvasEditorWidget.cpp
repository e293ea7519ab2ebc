/*
 * Passes Qt input on a see-through widget to a CanvasEditorController and paints the overlay that
 * controller reports. Mouse, key and resize events become controller calls in view points; the
 * controller can then ask for a repaint through its refresh callback, and painting reads its
 * overlay and readout afresh. Model changes to the collection, settings or selection are forwarded
 * to it as well. A left press also records where the widget lay on screen, so that a drag can cope
 * with the widget moving beneath the pointer. Losing focus, window activation or visibility,
 * opening the context menu and destruction end a running gesture.
 */
#include "app/editor/qt/CanvasEditorWidget.h"

#include "app/editor/EditorReadouts.h"
#include "app/editor/qt/CanvasMenu.h"
#include "app/kit/Theme.h"
#include "app/qt/QtAppModel.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace divezuz::editor {

using kit::Theme;
using kit::ThemeColor;

namespace {

EditorModifiers modifiersOf(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::ControlModifier)};
}

Point pointOf(QPointF p) {
    return {p.x(), p.y()};
}

QPointF qpoint(Point p) {
    return {p.x, p.y};
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// Dash lengths count in pen widths, so {4, 3} at width 1 draws 4 on and 3 off, and the same
// pattern at width 2 would draw 8 and 6.
QPen cosmetic(const QColor& colour, double width, QList<qreal> dashes = {}) {
    QPen pen(colour, width);
    pen.setCosmetic(true);
    if (!dashes.isEmpty()) pen.setDashPattern(dashes);
    return pen;
}

// Reads o[0] before the loop, so an outline needs at least one point; closeSubpath draws the last
// edge back to it.
void addOutlines(QPainterPath& path, const std::vector<Outline>& outlines) {
    for (const Outline& o : outlines) {
        path.moveTo(qpoint(o[0]));
        for (std::size_t i = 1; i < o.size(); ++i)
            path.lineTo(qpoint(o[i]));
        path.closeSubpath();
    }
}

Qt::CursorShape shapeOf(EditorCursor cursor) {
    switch (cursor.kind) {
    case EditorCursor::Kind::arrow:
        return Qt::ArrowCursor;
    case EditorCursor::Kind::crosshair:
        return Qt::CrossCursor;
    case EditorCursor::Kind::openHand:
        return Qt::OpenHandCursor;
    case EditorCursor::Kind::resize:
        break;
    }
    // Positions four apart share a two-headed shape: rings 1 and 5 both leave 1 and get the same
    // diagonal.
    switch (cursor.ring % 4) {
    case 0:
        return Qt::SizeVerCursor;
    case 1:
        return Qt::SizeBDiagCursor;
    case 2:
        return Qt::SizeHorCursor;
    default:
        return Qt::SizeFDiagCursor;
    }
}

} // namespace

CanvasEditorWidget::CanvasEditorWidget(qt::QtAppModel& model, CanvasID canvas, EditorHooks hooks,
                                       QWidget* parent)
    : QWidget(parent), controller_(model.modelPtr(), canvas, std::move(hooks)),
      accent_(Theme::color(ThemeColor::accent)),
      plate_(withAlpha(Theme::color(ThemeColor::cardRaised), 0.92)), text_(Theme::color(ThemeColor::text)) {
    setObjectName(QStringLiteral("canvasEditor"));
    // Leaves the pixels under the widget unerased, so that what lies beneath shows between the
    // strokes.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without tracking, Qt sends moves only while a button is held, and neither hover nor the
    // cursor shape would follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QString::fromStdString(controller_.accessibleName()));
    readoutFont_ = Theme::font(kit::ThemeFont::stat);
    readoutFont_.setPointSizeF(11);
    readoutFont_.setWeight(QFont::Medium);
    readoutFont_.setStyleHint(QFont::Monospace);
    controller_.setOnRefresh([this] { update(); });
    connect(&model, &qt::QtAppModel::changed, this, [this](unsigned bits) {
        constexpr ChangeSet shown =
            ChangeSet(ModelChange::collection) | ModelChange::settings | ModelChange::selection;
        if (bits & shown.bits) controller_.modelChanged();
    });
    // Loads the first state, since the connection above reports later changes only.
    controller_.modelChanged();
}

CanvasEditorWidget::~CanvasEditorWidget() {
    controller_.endGesture();
}

QRectF CanvasEditorWidget::readoutPlate() const {
    const auto& readout = controller_.readout();
    if (!readout) return {};
    // Measured with the same font paintEvent draws with; otherwise the plate would not fit its
    // text.
    double width = QFontMetricsF(readoutFont_).horizontalAdvance(QString::fromStdString(readout->text));
    Rect r = EditorReadouts::plate(width, controller_.viewPoint(readout->at),
                                   {static_cast<double>(this->width()), static_cast<double>(height())});
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Paints back to front: guides, hover, secondary, outline, knob, handles, then the readout on top.
void CanvasEditorWidget::paintEvent(QPaintEvent*) {
    const EditorOverlay& o = controller_.overlay();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    QPainterPath guides;
    for (const Segment& s : o.guides) {
        guides.moveTo(qpoint(s.first));
        guides.lineTo(qpoint(s.second));
    }
    painter.setPen(cosmetic(withAlpha(accent_, 0.9), 1, {5, 4}));
    painter.drawPath(guides);

    QPainterPath hover, secondary, outline;
    addOutlines(hover, o.hover);
    addOutlines(secondary, o.secondary);
    addOutlines(outline, o.outline);
    painter.setPen(cosmetic(withAlpha(accent_, 0.55), 1));
    painter.drawPath(hover);
    painter.setPen(cosmetic(accent_, 1, {4, 3}));
    painter.drawPath(secondary);
    painter.setPen(cosmetic(accent_, 1.5));
    painter.drawPath(outline);

    painter.setPen(cosmetic(accent_, 1.5));
    if (o.knob) {
        painter.drawLine(qpoint(o.knob->first), qpoint(o.knob->second));
        painter.setBrush(Qt::white);
        painter.drawEllipse(qpoint(o.knob->second), 4.5, 4.5);
    }
    painter.setBrush(Qt::white);
    for (const Rect& r : o.handles)
        painter.drawRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height));

    if (const auto& readout = controller_.readout()) {
        QRectF plate = readoutPlate();
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate_);
        painter.drawRoundedRect(plate, 4, 4);
        painter.setPen(text_);
        painter.setFont(readoutFont_);
        painter.drawText(QRectF(plate.x(), plate.y() + 3, plate.width(), 15), Qt::AlignCenter,
                         QString::fromStdString(readout->text));
    }
}

void CanvasEditorWidget::resizeEvent(QResizeEvent*) {
    controller_.setViewSize({static_cast<double>(width()), static_cast<double>(height())});
    controller_.refresh();
}

void CanvasEditorWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Kept in screen coordinates, which stay put when the widget itself moves.
    press_ = placeOf(event->globalPosition());
    controller_.press(pointOf(event->position()), modifiersOf(event->modifiers()), 1);
}

CanvasEditorWidget::PressPlace CanvasEditorWidget::placeOf(QPointF pointer) const {
    return {pointer, mapToGlobal(QPointF(0, 0)), size()};
}

// Qt sends this in place of the second press, so the click count of 2 is passed from here.
void CanvasEditorWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    controller_.press(pointOf(event->position()), modifiersOf(event->modifiers()), 2);
}

void CanvasEditorWidget::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) {
        if (press_) {
            // Compares the widget's present place with the one at the press. If it moved from
            // (100, 100) to (120, 100), a press at screen (150, 150) changes from view point (50,
            // 50) to (30, 50), and the controller must learn this before the drag, or the shift
            // would count as pointer travel.
            PressPlace now = placeOf(press_->pointer);
            if (now.origin != press_->origin || now.size != press_->size) {
                controller_.rebasePress(pointOf(mapFromGlobal(press_->pointer)));
                // The pointer stays the original one; just origin and size advance, so each shift
                // is rebased once.
                press_ = now;
            }
        }
        controller_.drag(pointOf(event->position()), modifiersOf(event->modifiers()));
        return;
    }
    controller_.hover(pointOf(event->position()));
    updateCursor(event->position());
}

void CanvasEditorWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press_.reset();
    controller_.release(modifiersOf(event->modifiers()));
    // The shape was left alone during the drag, so it is brought up to date here.
    updateCursor(event->position());
}

void CanvasEditorWidget::leaveEvent(QEvent*) {
    controller_.leave();
    setCursor(Qt::ArrowCursor);
}

void CanvasEditorWidget::keyPressEvent(QKeyEvent* event) {
    std::optional<EditorKey> key;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        key = EditorKey::remove;
        break;
    case Qt::Key_Escape:
        key = EditorKey::escape;
        break;
    case Qt::Key_Left:
        key = EditorKey::left;
        break;
    case Qt::Key_Right:
        key = EditorKey::right;
        break;
    case Qt::Key_Up:
        key = EditorKey::up;
        break;
    case Qt::Key_Down:
        key = EditorKey::down;
        break;
    default:
        break;
    }
    // Keys with Ctrl or Alt belong to the menus.
    bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // A key the controller turns down goes to the base class, which ignores it and so lets the
    // parent have it.
    if (key && plain && controller_.key(*key, modifiersOf(event->modifiers()))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CanvasEditorWidget::contextMenuEvent(QContextMenuEvent* event) {
    // Ends the drag first, so the entries are asked for after it and the menu does not open
    // mid-gesture.
    controller_.endGesture();
    auto entries = controller_.contextMenu(pointOf(event->pos()));
    if (entries.empty()) return;
    QMenu menu(this);
    fillMenu(menu, entries);
    menu.exec(event->globalPos());
}

// The release may go elsewhere once focus is lost, so the gesture does not wait for one.
void CanvasEditorWidget::focusOutEvent(QFocusEvent* event) {
    controller_.endGesture();
    QWidget::focusOutEvent(event);
}

void CanvasEditorWidget::hideEvent(QHideEvent* event) {
    controller_.endGesture();
    QWidget::hideEvent(event);
}

bool CanvasEditorWidget::event(QEvent* event) {
    // A window that loses activation (another window, a popup) takes the grab with it.
    if (event->type() == QEvent::WindowDeactivate) controller_.endGesture();
    return QWidget::event(event);
}

void CanvasEditorWidget::updateCursor(QPointF view) {
    setCursor(shapeOf(controller_.cursorAt(pointOf(view))));
}

} // namespace divezuz::editor
