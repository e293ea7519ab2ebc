#pragma once
/// What every picker sheet shares: the window colour reaching under every edge, a padded column,
/// the title and caption styles, a rounded card behind a list, and the "Cancel"/"Add" row.

#include <QDialog>
#include <QListWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace divezuz::pickers {

class PickerSheet : public QDialog {
    Q_OBJECT
public:
    explicit PickerSheet(QWidget* parent = nullptr);

    /// "Cancel", Escape and closing the window: the sheet answers "none", once.
    void reject() override;
    QPushButton* cancelButton() const { return cancel_; }

protected:
    /// Runs `what` unless the sheet has answered already, then closes it (when the answer did not).
    void answer(const std::function<void()>& what, bool accepted);
    /// What "none" does; nothing unless a sheet says otherwise.
    virtual void answeredNone() {}

    void paintEvent(QPaintEvent* event) override;

    QVBoxLayout* column() const { return column_; }
    /// `headline` uses the headline size; otherwise the title size. Both semibold.
    QLabel* addTitle(const QString& text, bool headline = false);
    /// Caption-sized, wrapping, never squeezed; `width` fixes it when given.
    QLabel* addCaption(const QString& text, const char* role = "secondary", int width = 0);
    /// A single-selection list on a rounded card, `height` high.
    QListWidget* addList(int height);
    /// A flexible space, "Cancel" (rejects) and "Add", the default button. `primary` draws "Add" in
    /// the kit's call-to-action style; the default style otherwise.
    QAbstractButton* addButtons(bool primary);

    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* column_;
    QPushButton* cancel_ = nullptr;
    QAbstractButton* add_ = nullptr;
    bool answered_ = false;
};

/// The key (text under `role`) of the row selected in `list`; none without a selection.
std::optional<std::string> selectedKey(const QListWidget& list, int role);

/// A list drawn on a rounded card of its own.
class CardList : public QListWidget {
    Q_OBJECT
public:
    explicit CardList(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace divezuz::pickers
