#pragma once
/// A titled card of the properties sheet holding rows.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace divezuz::props {

class PropertySection : public QWidget {
    Q_OBJECT
public:
    explicit PropertySection(const QString& title, QWidget* parent = nullptr);

    /// Appends a row or any other widget to the card.
    QWidget* add(QWidget* content);
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_;
    QVBoxLayout* card_;
};

} // namespace divezuz::props
