#pragma once
/// One labelled row of a properties section: a fixed label column, then the controls from the left.

#include <QWidget>

#include <initializer_list>

class QHBoxLayout;
class QLabel;

namespace divezuz::props {

class PropertyRow : public QWidget {
    Q_OBJECT
public:
    enum class Alignment { centre, top };

    PropertyRow(const QString& label, std::initializer_list<QWidget*> content,
                Alignment alignment = Alignment::centre, QWidget* parent = nullptr);

    void add(QWidget* content);
    QLabel* label() const { return label_; }

    /// A short text in the tertiary colour, as units and hints are drawn.
    static QLabel* hint(const QString& text);

private:
    QLabel* label_;
    QHBoxLayout* row_;
    Qt::Alignment alignment_;
};

} // namespace divezuz::props
