#pragma once
/// A one-line label that shortens its text with an ellipsis instead of growing past its room.

#include <QLabel>

namespace divezuz::live {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

} // namespace divezuz::live
