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

/// `text` as a word-wrapped label of `width` in `font` shows it, kept to `lines` lines: where more would
/// follow, the last line kept ends in an ellipsis.
QString elideToLines(const QString& text, const QFont& font, int width, int lines);

} // namespace divezuz::live
