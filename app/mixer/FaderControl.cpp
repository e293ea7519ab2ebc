/*
 * Draws the fader and turns drags, double-clicks and arrow keys into levels. Each gesture works
 * out a level and passes it to report(), which only calls the owner; db_ changes nowhere but in
 * setLevel(), so the thumb moves once the owner answers with that call. dragStart_ holds the
 * thumb's position at the press and also marks that a drag is running.
 */
#include "app/mixer/FaderControl.h"

#include "app/kit/Theme.h"
#include "app/mixer/FaderAccessible.h"
#include "app/mixer/FaderRules.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;
using kit::withOpacity;

namespace {

/// Ctrl as well as Alt: most window managers take Alt with a drag for moving the window.
bool isFine(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::ControlModifier);
}

} // namespace

FaderControl::FaderControl(double db, bool vertical, double maxDB, OnChange onChange, QWidget* parent)
    : QWidget(parent), db_(db), vertical_(vertical), maxDB_(maxDB), onChange_(std::move(onChange)) {
    FaderAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Volume"));
    // The size across the travel is fixed and the fader grows along it.
    if (vertical_) {
        setMinimumSize(22, 40);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(16);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    refreshTexts();
}

QSize FaderControl::sizeHint() const {
    return vertical_ ? QSize(22, 120) : QSize(120, 16);
}

// Doesn't call the owner, so the owner may call it from inside its own callback without starting a
// loop.
void FaderControl::setLevel(double db) {
    // Same level (NaN aside): nothing to move or announce.
    if (db == db_ || (std::isnan(db) && std::isnan(db_))) return;
    db_ = db;
    refreshTexts();
    update();
}

void FaderControl::report(double db) {
    if (onChange_) onChange_(db);
}

double FaderControl::length() const {
    return vertical_ ? height() : width();
}

double FaderControl::travel() const {
    return faderMetrics(length(), vertical_).travel;
}

// Widget y grows downwards, so the vertical thumb is measured up from the bottom. At a height of
// 120 the thumb is 14 and the travel 106; a position of 0.5 puts its top at 120 − 14 − 53 = 53.
QRectF FaderControl::thumbRect() const {
    FaderMetrics m = faderMetrics(length(), vertical_);
    double along = m.travel * thumbPosition(db_, maxDB_);
    if (vertical_) return {(width() - 22) / 2.0, height() - m.thumb - along, 22, m.thumb};
    return {along, (height() - 16) / 2.0, m.thumb, 16};
}

QRectF FaderControl::unityMarkRect() const {
    // The offset is to the mark's centre, hence the half point taken off below for a mark one
    // point thick.
    double at = unityMarkOffset(faderMetrics(length(), vertical_));
    if (vertical_) return {(width() - 12) / 2.0, height() - at - 0.5, 12, 1};
    return {at - 0.5, (height() - 12) / 2.0, 1, 12};
}

// Drawn back to front: the thumb covers the 0 dB mark when the two meet, and the focus ring comes
// last.
void FaderControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QRectF groove =
        vertical_ ? QRectF((width() - 4) / 2.0, 0, 4, height()) : QRectF(0, (height() - 4) / 2.0, width(), 4);
    p.setBrush(Theme::color(ThemeColor::window));
    p.drawRoundedRect(groove, 2, 2);

    p.setBrush(withOpacity(Theme::color(ThemeColor::secondary), 0.6));
    p.drawRect(unityMarkRect());

    QRectF thumb = thumbRect();
    // A soft shadow one point below the thumb.
    for (int ring = 2; ring >= 1; --ring) {
        // The outer ring is drawn first and fainter, a full point beyond the thumb; the inner one
        // reaches half a point, and their overlap darkens towards the thumb.
        p.setBrush(QColor(0, 0, 0, ring == 2 ? 40 : 62));
        p.drawRoundedRect(thumb.translated(0, 1).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                          3 + ring / 2.0, 3 + ring / 2.0);
    }
    QLinearGradient fill(thumb.topLeft(), thumb.bottomLeft());
    fill.setColorAt(0, withOpacity(Theme::color(ThemeColor::text), 0.95));
    fill.setColorAt(1, Theme::color(ThemeColor::secondary));
    p.setBrush(fill);
    p.drawRoundedRect(thumb, 3, 3);
    QPointF c = thumb.center();
    QRectF grip =
        vertical_ ? QRectF(c.x() - 7, c.y() - 0.75, 14, 1.5) : QRectF(c.x() - 0.75, c.y() - 6, 1.5, 12);
    p.setBrush(Theme::color(ThemeColor::window));
    p.drawRect(grip);

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(Theme::color(ThemeColor::accent), 0.6), 1));
        // The half-point inset keeps the one-point pen inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void FaderControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A drag starts on the press itself, so a click reports the level the thumb stands for.
    pressAt_ = event->position();
    // The drag is measured from where the thumb stands, not from the pointer, so a press elsewhere
    // on the groove doesn't make the thumb jump.
    dragStart_ = thumbPosition(db_, maxDB_);
    dragTo(event->position(), event->modifiers());
}

void FaderControl::mouseMoveEvent(QMouseEvent* event) {
    if (dragStart_) dragTo(event->position(), event->modifiers());
}

void FaderControl::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button leaves the drag running.
    if (dragStart_ && event->button() == Qt::LeftButton) dragStart_.reset();
}

void FaderControl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click arrives here instead of in mousePressEvent(), so it
    // starts no drag.
    if (event->button() == Qt::LeftButton) report(0);
}

void FaderControl::dragTo(QPointF at, Qt::KeyboardModifiers modifiers) {
    lastAt_ = at;
    // Upward movement has to raise the level, so y is negated. The distance is always taken from
    // the press, so rounding doesn't build up from move to move.
    double delta = vertical_ ? -(at.y() - pressAt_.y()) : at.x() - pressAt_.x();
    report(dragLevel(*dragStart_, delta, travel(), isFine(modifiers), maxDB_, db_));
}

void FaderControl::keyPressEvent(QKeyEvent* event) {
    if (fineKeyDuringDrag(event)) return;
    bool up = event->key() == Qt::Key_Up;
    if (!up && event->key() != Qt::Key_Down) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key steps once, not with every repeat.
    if (!event->isAutoRepeat()) {
        report(steppedLevel(db_, arrowKeyStep(up, event->modifiers().testFlag(Qt::ShiftModifier)), maxDB_));
    }
    // An ignored repeat is accepted too, so it doesn't travel on to the parent.
    event->accept();
}

void FaderControl::keyReleaseEvent(QKeyEvent* event) {
    if (!fineKeyDuringDrag(event)) QWidget::keyReleaseEvent(event);
}

// Serves both key press and key release. The keyboard is queried because the event's own modifiers
// are not reliable for the modifier key that is just changing, and lastAt_ lets the level follow
// without a mouse move.
bool FaderControl::fineKeyDuringDrag(QKeyEvent* event) {
    bool modifier = event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt;
    if (!dragStart_ || !modifier) return false;
    // The factor covers the whole drag, so the thumb jumps to where the new factor puts it.
    dragTo(lastAt_, QGuiApplication::queryKeyboardModifiers());
    event->accept();
    return true;
}

void FaderControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // paintEvent() draws the ring from hasFocus(), so a change of focus needs a repaint.
    update();
}

void FaderControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void FaderControl::refreshTexts() {
    // The tooltip contains the level, so it is rebuilt on every change; the accessibility event is
    // built only while something listens.
    setToolTip(QString::fromStdString(faderHelp(db_)));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, db_);
        QAccessible::updateAccessibility(&changed);
    }
}

} // namespace divezuz::mixer
