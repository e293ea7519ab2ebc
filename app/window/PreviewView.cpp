#include "app/window/PreviewView.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

extern "C" {
#include <libswscale/swscale.h>
}

namespace divezuz::window {

QImage imageFromFrame(const PixelBufferRef& buffer, QSize target) {
    if (!buffer || buffer->width() <= 0 || buffer->height() <= 0) {
        return {};
    }
    if (buffer->format() == PixelFormat::bgra) {
        // Premultiplied BGRA in memory is ARGB32 premultiplied on a little-endian machine; the image
        // reads the buffer in place and releases it when the last copy of the image goes.
        auto* keep = new PixelBufferRef(buffer);
        return QImage(
            buffer->baseAddress(0), buffer->width(), buffer->height(),
            static_cast<qsizetype>(buffer->bytesPerRow(0)), QImage::Format_ARGB32_Premultiplied,
            [](void* held) { delete static_cast<PixelBufferRef*>(held); }, keep);
    }
    // A full-size program frame: scale and convert once, to the pixels the view has.
    QSize size = target.isValid() && !target.isEmpty() ? target : QSize(buffer->width(), buffer->height());
    size = QSize(buffer->width(), buffer->height()).scaled(size, Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(2, 2));
    QImage out(size, QImage::Format_RGB32);
    SwsContext* context =
        sws_getContext(buffer->width(), buffer->height(), AV_PIX_FMT_NV12, size.width(), size.height(),
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context) {
        return {};
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* planes[4] = {buffer->baseAddress(0), buffer->baseAddress(1), nullptr, nullptr};
    int strides[4] = {static_cast<int>(buffer->bytesPerRow(0)), static_cast<int>(buffer->bytesPerRow(1)), 0,
                      0};
    std::uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int dstStrides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    sws_scale(context, planes, strides, 0, buffer->height(), dst, dstStrides);
    sws_freeContext(context);
    return out;
}

PreviewView::PreviewView(std::shared_ptr<preview::PreviewHub> hub, preview::PreviewFeed feed, bool keepsRate,
                         bool forcePreview, QWidget* parent)
    : QWidget(parent), hub_(std::move(hub)), feed_(std::move(feed)), keepsRate_(keepsRate),
      forcePreview_(forcePreview) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Runs on the enqueue queue, so the conversion never happens on the main thread; the sink is
    // closed before this view goes.
    sink_ = std::make_shared<preview::PreviewSink>(
        [this](const preview::PreviewFrame& frame) { arrived(frame); });
    if (hub_) {
        id_ = hub_->subscribe(sink_, feed_, keepsRate_);
    }
}

PreviewView::~PreviewView() {
    sink_->close();
    if (hub_) {
        hub_->unsubscribe(id_);
        // No frame may still be in the middle of being converted for this view.
        hub_->drain();
    }
}

void PreviewView::setFeed(preview::PreviewFeed feed) {
    feed_ = std::move(feed);
    reportedVisible_ = false;
    if (hub_) {
        hub_->resubscribe(id_, sink_, feed_, keepsRate_);
    }
    sink_->flush();
    refreshVisibility();
}

void PreviewView::arrived(const preview::PreviewFrame& frame) {
    QSize target;
    {
        std::lock_guard lock(imageMutex_);
        target = targetPixels_;
    }
    QImage image = imageFromFrame(frame.buffer, target);
    {
        std::lock_guard lock(imageMutex_);
        image_ = std::move(image);
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (opaque_) {
        painter.fillRect(rect(), Qt::black);
    }
    QImage image;
    {
        std::lock_guard lock(imageMutex_);
        image = image_;
    }
    if (!image.isNull()) {
        QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        QRectF where(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(where, image);
        ++painted_;
    }
    // Painted: the hub may hand this view its next frame.
    sink_->markPainted();
    if (!reportedVisible_) {
        QMetaObject::invokeMethod(this, &PreviewView::refreshVisibility, Qt::QueuedConnection);
    }
}

void PreviewView::refreshVisibility() {
    QWidget* top = window();
    bool visible = isVisible() && width() > 0 && height() > 0 && !top->isMinimized();
    if (visible && !forcePreview_) {
        QWindow* handle = top->windowHandle();
        visible = handle && handle->isExposed();
    }
    qreal ratio = devicePixelRatioF();
    QSize pixels(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    {
        std::lock_guard lock(imageMutex_);
        targetPixels_ = pixels;
    }
    if (!hub_) {
        return;
    }
    hub_->setPreviewLongSide(id_, std::max(pixels.width(), pixels.height()));
    if (visible != reportedVisible_) {
        reportedVisible_ = visible;
        hub_->setPreviewVisible(id_, visible);
    }
}

void PreviewView::resizeEvent(QResizeEvent*) {
    refreshVisibility();
}

void PreviewView::showEvent(QShowEvent*) {
    if (QWidget* top = window(); top != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    // Exposure is reported to the native window, not to the widget.
    if (QWindow* handle = window()->windowHandle(); handle && handle != watchedHandle_) {
        if (watchedHandle_) {
            watchedHandle_->removeEventFilter(this);
        }
        watchedHandle_ = handle;
        handle->installEventFilter(this);
    }
    refreshVisibility();
}

void PreviewView::hideEvent(QHideEvent*) {
    refreshVisibility();
}

bool PreviewView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        refreshVisibility();
    }
    return QWidget::event(event);
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ScreenChangeInternal:
        QMetaObject::invokeMethod(this, &PreviewView::refreshVisibility, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace divezuz::window
