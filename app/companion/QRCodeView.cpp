/*
 * Paints an address as a QR code on a white rounded tile. Each paint turns the text into UTF-8,
 * lets QRCodeMatrix encode it and scales the resulting image to size_; if encoding fails, the
 * white tile is left alone.
 */
#include "app/companion/QRCodeView.h"

#include "app/companion/QRCodeMatrix.h"
#include "app/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <string_view>

namespace divezuz::companion {

namespace {

constexpr int moduleSize = 10;

} // namespace

QRCodeView::QRCodeView(const QString& url, int size, QWidget* parent)
    : QWidget(parent), url_(url), size_(size) {
    // The padding is added around the code, so a size of 100 makes a widget of 112.
    setFixedSize(size + 2 * padding, size + 2 * padding);
    setAccessibleName(QStringLiteral("QR code for Zaduda on the App Store"));
}

QImage QRCodeView::makeQRCodeImage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const auto matrix =
        QRCodeMatrix::encode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!matrix) return {};
    const int width = matrix->side * moduleSize;
    const std::vector<std::uint8_t> pixels = matrix->pixels(moduleSize);
    QImage image(width, width, QImage::Format_Grayscale8);
    // Copied row by row because QImage aligns each scan line to 4 bytes: a 210 pixel row takes 212
    // bytes, while the source rows are packed.
    for (int y = 0; y < width; ++y)
        std::copy_n(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width,
                    image.scanLine(y));
    return image;
}

void QRCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = kit::Theme::radius().s;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(tile, Qt::white);
    // Drawn each time, as the code is cheap; no smoothing, so every module keeps hard edges.
    const QImage code = makeQRCodeImage(url_);
    if (code.isNull()) return;
    // The code was drawn at 10 pixels per module and is scaled here, and smoothing would blur
    // module borders into grey.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(QRect(padding, padding, size_, size_), code);
}

} // namespace divezuz::companion
