#pragma once
/// The companion app's icon: our drawing on a rounded square with a faint light edge.

#include <QWidget>

class QSvgRenderer;

namespace divezuz::companion {

class ZadudaIcon : public QWidget {
    Q_OBJECT
public:
    ZadudaIcon(int size, QWidget* parent = nullptr);

    /// 0.225 of the side.
    double cornerRadius() const { return size_ * 0.225; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    QSvgRenderer* artwork_;
};

} // namespace divezuz::companion
