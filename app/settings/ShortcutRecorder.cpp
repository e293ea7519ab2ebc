/*
 * Draws a button that listens for one key combination and hands it to a callback. The shared
 * centre keeps the recording owner, and a recorder is recording exactly while that owner equals
 * its token_. A click only begins or ends the recording at the centre; the centre's signal then
 * reaches ownerChanged, which installs or removes the application-wide event filter and refreshes
 * the texts. The filter turns a key press into an outcome, and a report goes out through onChange_
 * only: combo_ changes when the caller answers with setCombo.
 */
#include "app/settings/ShortcutRecorder.h"

#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/kit/Theme.h"
#include "app/settings/RecorderRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Ctrl is stored as command and the Meta key as control, so Ctrl+Shift gives {command, shift}.
KeyModifiers modifiersOf(Qt::KeyboardModifiers flags) {
    // Only these four make a combination; Caps Lock, keypad and the rest are dropped.
    KeyModifiers m;
    if (flags & Qt::ControlModifier) m.insert(KeyModifiers::command);
    if (flags & Qt::AltModifier) m.insert(KeyModifiers::option);
    if (flags & Qt::ShiftModifier) m.insert(KeyModifiers::shift);
    if (flags & Qt::MetaModifier) m.insert(KeyModifiers::control);
    return m;
}

} // namespace

ShortcutRecorder::ShortcutRecorder(std::optional<KeyCombo> combo, QString label,
                                   hotkeys::GlobalHotkeyCenter& center, OnChange onChange, QWidget* parent)
    : QAbstractButton(parent), combo_(combo), label_(std::move(label)), center_(center),
      onChange_(std::move(onChange)) {
    setFixedSize(148, 24);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Shortcut for %1").arg(label_));
    connect(this, &QAbstractButton::clicked, this, &ShortcutRecorder::toggleCapture);
    connect(&center_, &hotkeys::GlobalHotkeyCenter::recordingOwnerChanged, this,
            &ShortcutRecorder::ownerChanged);
    // Switching to another program ends the capture without a report.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Each recorder hears this signal, but only the one that owns the recording ends it.
        if (state != Qt::ApplicationActive && isRecording()) center_.endRecording(token_);
    });
    refreshTexts();
}

ShortcutRecorder::~ShortcutRecorder() {
    // Disconnected first, so that ending the recording cannot call ownerChanged on an object being
    // destroyed. That slot would have removed the filter, hence the removal by hand on the next
    // line.
    disconnect(&center_, nullptr, this, nullptr);
    if (listening_) qApp->removeEventFilter(this);
    center_.endRecording(token_);
}

bool ShortcutRecorder::isRecording() const {
    return center_.recordingOwner() == token_;
}

// Stores and redraws without calling onChange_, so a caller can use it inside its own onChange
// without a loop.
void ShortcutRecorder::setCombo(std::optional<KeyCombo> combo) {
    combo_ = combo;
    refreshTexts();
    update();
}

QString ShortcutRecorder::faceText() const {
    if (isRecording()) return QStringLiteral("Type shortcut…");
    if (!combo_) return QStringLiteral("Record Shortcut");
    return QString::fromStdString(combo_->displayString());
}

void ShortcutRecorder::toggleCapture() {
    if (isRecording())
        center_.endRecording(token_);
    else
        center_.beginRecording(token_);
}

// Runs on each change of owner, even one between two other recorders, so the filter is touched
// only when this recorder's own state flips.
void ShortcutRecorder::ownerChanged() {
    bool recording = isRecording();
    if (recording != listening_) {
        // The filter exists exactly while this recorder owns the keyboard, whatever ended it.
        listening_ = recording;
        if (recording)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
    refreshTexts();
    update();
}

// Sits on the application object and so sees the events of all its widgets; returning true stops
// an event there. Key releases and mouse events pass, which lets a second click on the button
// still end the capture.
bool ShortcutRecorder::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed, so no menu shortcut fires; the key press that follows is taken below.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // A press that comes when the ownership is already gone is swallowed but not read as a
    // shortcut.
    if (!isRecording()) return true;
    auto* key = static_cast<QKeyEvent*>(event);
    RecorderOutcome outcome =
        recorderOutcome(keyCodeForXKeycode(key->nativeScanCode()), modifiersOf(key->modifiers()));
    if (outcome.kind == RecorderOutcome::Kind::keepListening) return true;
    // The callback runs while isRecording() is still true, so texts refreshed by a setCombo inside
    // it still say "recording"; ownerChanged refreshes them again once the recording ends. The
    // callback must not delete this recorder, whose members are used on the next line.
    if (outcome.kind == RecorderOutcome::Kind::report && onChange_) onChange_(outcome.combo);
    center_.endRecording(token_);
    return true;
}

// The texts depend on both the recording state and combo_, so this has to run after a change of
// either.
void ShortcutRecorder::refreshTexts() {
    bool recording = isRecording();
    setToolTip(recording ? QStringLiteral("Type a shortcut. Esc cancels, Delete clears.")
                         : QStringLiteral("Click to record a shortcut"));
    setAccessibleDescription(
        recording ? QStringLiteral("Recording. Type a shortcut, Escape cancels, Delete clears.")
        : combo_  ? QString::fromStdString(combo_->spokenString())
                  : QStringLiteral("None"));
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    bool recording = isRecording();
    double radius = Theme::radius().s;
    double line = recording ? 1.5 : 0.5;
    // The pen is centred on the path, so the rectangle shrinks by half the line on each side: 0.75
    // for the 1.5 line while recording. The outline then stays within the widget.
    QRectF body = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(body, radius, radius);
    p.fillPath(path, recording ? kit::withOpacity(Theme::color(ThemeColor::accent), 0.12)
                               : Theme::color(hover_ ? ThemeColor::cardRaised : ThemeColor::card));
    p.setPen(QPen(Theme::color(recording ? ThemeColor::accent : ThemeColor::hairline), line));
    p.drawPath(path);
    p.setFont(Theme::font(ThemeFont::label));
    p.setPen(Theme::color(recording ? ThemeColor::accent : combo_ ? ThemeColor::text : ThemeColor::tertiary));
    int s = static_cast<int>(Theme::space().s);
    QRect textRect = rect().adjusted(s, 0, -s, 0);
    p.drawText(textRect, Qt::AlignCenter,
               p.fontMetrics().elidedText(faceText(), Qt::ElideMiddle, textRect.width()));
}

void ShortcutRecorder::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShortcutRecorder::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    // A recorder that goes away gives the keyboard back.
    center_.endRecording(token_);
    QAbstractButton::hideEvent(event);
}

} // namespace divezuz::settings
