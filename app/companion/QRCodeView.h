#pragma once
/// A QR code of an address on a white rounded tile, modules kept sharp at any size; a plain white
/// square when no code can be made.

#include <QImage>
#include <QString>
#include <QWidget>

namespace divezuz::companion {

class QRCodeView : public QWidget {
    Q_OBJECT
public:
    /// White space around the code, in points.
    static constexpr int padding = 6;

    /// `size` is the side of the code itself.
    QRCodeView(const QString& url, int size, QWidget* parent = nullptr);

    const QString& url() const { return url_; }
    /// The code at 10 pixels per module (level M); null when it cannot be made.
    static QImage makeQRCodeImage(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString url_;
    int size_;
};

} // namespace divezuz::companion
