#pragma once
/// What the sheets over the main window share: they stand on the window colour, Return takes their one
/// action, and nothing else (Escape, the close button) sends them away.

#include "app/kit/Theme.h"

#include <QDialog>

class QLabel;

namespace divezuz::prompts {

class PromptSheet : public QDialog {
    Q_OBJECT
public:
    explicit PromptSheet(QWidget* parent = nullptr);

    /// Only the sheet's own action closes it.
    void reject() override;
    /// What Return does.
    virtual void defaultAction() = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

/// A wrapping label in a theme font and, optionally, a colour role.
QLabel* promptText(const QString& content, kit::ThemeFont font, const QString& role = {},
                   Qt::Alignment alignment = Qt::AlignLeft);

} // namespace divezuz::prompts
