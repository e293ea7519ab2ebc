#pragma once
/// The sidebar's borderless accent actions ("Add Scene", "Add Source"): a symbol and a label, both in
/// the accent colour resolved at paint time, so they follow the appearance.

#include <QAbstractButton>

namespace divezuz::sidebar {

class SidebarButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarButton(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace divezuz::sidebar
