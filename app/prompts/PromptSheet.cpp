/*
 * Gives the prompt dialogs their shared key handling, background and label style.
 */
#include "app/prompts/PromptSheet.h"

#include "app/live/LabelRole.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace divezuz::prompts {

using kit::Theme;

PromptSheet::PromptSheet(QWidget* parent) : QDialog(parent) {}

// QDialog sends its close button here too; with an empty body the dialog stays open, and accept()
// remains the way out.
void PromptSheet::reject() {}

void PromptSheet::keyPressEvent(QKeyEvent* event) {
    // Caught before QDialog sees it, which would click its default button. Enter is the keypad's
    // key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        defaultAction();
        return;
    }
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void PromptSheet::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(kit::ThemeColor::window));
}

QLabel* promptText(const QString& content, kit::ThemeFont font, const QString& role,
                   Qt::Alignment alignment) {
    auto* label = new QLabel(content);
    label->setFont(Theme::font(font));
    label->setWordWrap(true);
    label->setAlignment(alignment);
    if (!role.isEmpty()) live::setRole(label, role);
    return label;
}

} // namespace divezuz::prompts
