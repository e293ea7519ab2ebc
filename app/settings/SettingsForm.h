#pragma once
/// The grouped form every settings page is laid out in: sections with an optional header, each a card
/// of labelled rows, notes in the caption font, all on the window colour and scrolling as one.

#include "app/kit/Theme.h"

#include <QScrollArea>
#include <QVariant>

#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace divezuz::settings {

class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    /// Starts a new section; later rows go into its card. Returns the section (header and card), to
    /// hide it whole.
    QWidget* section(const QString& header = {});
    /// A row with a label on the left and `control` on the right; returns the row (to hide it).
    QWidget* row(const QString& label, QWidget* control);
    /// A row `content` fills on its own (a switch, a button row).
    QWidget* wide(QWidget* content);
    /// A note in the caption font, in the colour of `role` ("secondary", "tertiary", "warn").
    QLabel* note(const QString& text, const QString& role = QStringLiteral("secondary"));
    /// Ends the form: what is left of the height stays empty below the last section.
    void finish();

    /// The label of a row made by `row`.
    static QLabel* rowLabel(QWidget* row);

private:
    QWidget* addToCard(QWidget* row);

    QWidget* content_;
    QVBoxLayout* column_;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
};

/// A widget filled with a theme colour, read when it is painted (so it follows the appearance).
class TokenFill : public QWidget {
    Q_OBJECT
public:
    explicit TokenFill(kit::ThemeColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::ThemeColor color_;
};

/// Sets a label's colour role of the stylesheet at once.
void setLabelRole(QWidget* label, const QString& role);

} // namespace divezuz::settings

class QAbstractButton;
class QComboBox;
class QSpinBox;

namespace divezuz::settings {

/// A picker over a fixed list: each option's text and what it stands for.
QComboBox* makePicker(const std::vector<std::pair<QString, QVariant>>& options);
/// Shows the option standing for `value`, or none when the list has no such option (a stored value
/// outside the list stays as it is).
void showSelection(QComboBox* picker, const QVariant& value);
/// As `showSelection`, first adding `value` under `title` when the picker does not offer it.
void showSelectionOrAdd(QComboBox* picker, const QVariant& value, const QString& title);
/// Reflects model state in a control without it reporting an edit.
void showChecked(QAbstractButton* button, bool checked);
void showValue(QSpinBox* box, int value);

} // namespace divezuz::settings
