#pragma once
/// The "Add text" sheet: the words of a new text source. The field writes through to the sidebar as
/// it is typed, so a cancelled sheet keeps the words for the next opening.

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace divezuz::sidebar {

class TextSheet : public QDialog {
    Q_OBJECT
public:
    TextSheet(const QString& text, std::function<void(const QString&)> edited, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    QPushButton* add_;
};

} // namespace divezuz::sidebar
