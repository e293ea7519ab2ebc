#include "app/kit/DBField.h"

#include "app/kit/DecibelRules.h"
#include "app/kit/Theme.h"

#include <QKeyEvent>

namespace divezuz::kit {

DBField::DBField(double lower, double upper, QWidget* parent)
    : QLineEdit(parent), lower_(lower), upper_(upper) {
    setFont(Theme::font(ThemeFont::stat));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAccessibleName(QStringLiteral("Level in decibels"));
    connect(this, &QLineEdit::returnPressed, this, &DBField::commit);
    showValue();
}

void DBField::setValue(double db) {
    value_ = db;
    // Whatever the user is typing wins over a change from elsewhere until it is committed.
    if (!hasFocus()) showValue();
}

void DBField::setRange(double lower, double upper) {
    lower_ = lower;
    upper_ = upper;
}

void DBField::commit() {
    // The shown text read back would round the level to a tenth: only what the user typed counts.
    if (text() == QString::fromStdString(decibelText(value_))) return;
    if (auto level = committedDecibels(text().toStdString(), lower_, upper_)) {
        write(*level);
    }
    showValue();
}

void DBField::step(double step) {
    write(steppedDecibels(value_, step, lower_, upper_));
    showValue();
}

void DBField::write(double db) {
    value_ = db;
    emit valueEdited(db);
}

void DBField::showValue() {
    setText(QString::fromStdString(decibelText(value_)));
}

void DBField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up ? 0.5 : -0.5);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    commit();
}

} // namespace divezuz::kit
