#pragma once
/// The dark checkerboard under a filtered preview: where the picture is transparent or keyed out,
/// it shows through.

#include <QWidget>

namespace divezuz::filters {

class Checkerboard : public QWidget {
    Q_OBJECT
public:
    explicit Checkerboard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace divezuz::filters
