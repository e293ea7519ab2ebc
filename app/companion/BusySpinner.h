#pragma once
/// A small indeterminate progress indicator: an arc that turns while the widget is shown, standing
/// still when the desktop asks for less motion.

#include <QTimer>
#include <QWidget>

namespace divezuz::companion {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace divezuz::companion
