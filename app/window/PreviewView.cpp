/*
 * Shows one hub feed in a widget. The sink calls arrived on the enqueue queue; on the GPU path it
 * posts the buffer to the surface, on the CPU path it converts the frame to an image and posts a
 * repaint. After painting, markPainted lets the hub send the next frame. Window events, resizes
 * and shows lead to refreshVisibility, which tells the hub whether the view can be seen and its
 * pixel size. frameMutex_ guards what the two threads share: the image, its serial, the target
 * size and the last format.
 */
#include "app/window/PreviewView.h"

#include "app/window/PreviewGLSurface.h"
#include "app/window/X11Visibility.h"

#include <QEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

extern "C" {
#include <libswscale/swscale.h>
}

namespace divezuz::window {

namespace {

std::optional<PreviewRenderPath>& renderPathOverride() {
    static std::optional<PreviewRenderPath> path;
    return path;
}

// Matches case-insensitively on parts of the renderer name. An empty name counts as software, so a
// driver that reports nothing gets the CPU path.
bool softwareRenderer(const QByteArray& renderer) {
    QByteArray name = renderer.toLower();
    return name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") ||
           name.contains("swrast") || name.contains("software");
}

} // namespace

QImage imageFromFrame(const PixelBufferRef& buffer, QSize target, SwsContext** context) {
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
    // Fitting can round a side down to almost nothing: 1920 × 1080 into 100 × 1 gives 1 × 1, which
    // is raised to 2 × 2 here.
    size = size.expandedTo(QSize(2, 2));
    QImage out(size, QImage::Format_RGB32);
    SwsContext* local = nullptr;
    SwsContext*& scaler = context ? *context : local;
    // Returns the same scaler while sizes and formats stay the same, and otherwise frees it and
    // makes another. The reference writes the result back into the caller's pointer, so no stale
    // pointer is left behind.
    scaler = sws_getCachedContext(scaler, buffer->width(), buffer->height(), AV_PIX_FMT_NV12, size.width(),
                                  size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        return {};
    }
    // Set for each frame, because the matrix can change while the sizes, and so the cached scaler,
    // stay the same.
    const int* coefficients = sws_getCoefficients(
        buffer->attachments.matrix == YCbCrMatrix::itu601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
    // Video range in, full range out.
    sws_setColorspaceDetails(scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    // Read through a const buffer: the canvas's renderer keeps its mark of what the frame holds.
    const PixelBuffer& frame = *buffer;
    const std::uint8_t* planes[4] = {frame.baseAddress(0), frame.baseAddress(1), nullptr, nullptr};
    int strides[4] = {static_cast<int>(buffer->bytesPerRow(0)), static_cast<int>(buffer->bytesPerRow(1)), 0,
                      0};
    std::uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int dstStrides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, buffer->height(), dst, dstStrides);
    // Set only when the caller passed no context; a caller's scaler stays alive for the next frame
    // and is the caller's to free.
    if (local) {
        sws_freeContext(local);
    }
    return out;
}

PreviewRenderPath defaultPreviewRenderPath() {
    // A function-local static runs the probe on the first call and keeps the answer for the life
    // of the process. Failing to create a context or to make it current means the CPU path.
    static const PreviewRenderPath path = [] {
        QOpenGLContext context;
        if (!context.create()) {
            return PreviewRenderPath::cpu;
        }
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface)) {
            return PreviewRenderPath::cpu;
        }
        auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        bool software = softwareRenderer(QByteArray(renderer ? renderer : ""));
        context.doneCurrent();
        return software ? PreviewRenderPath::cpu : PreviewRenderPath::gpu;
    }();
    return path;
}

void PreviewView::setRenderPathOverride(std::optional<PreviewRenderPath> path) {
    renderPathOverride() = path;
}

// An override wins over the default path, though value_or still evaluates the default and so runs
// the probe. The surface is made before the sink subscribes, so it is in place when the first
// frame arrives.
PreviewView::PreviewView(std::shared_ptr<preview::PreviewHub> hub, preview::PreviewFeed feed, bool keepsRate,
                         bool forcePreview, QWidget* parent)
    : QWidget(parent), hub_(std::move(hub)), feed_(std::move(feed)), keepsRate_(keepsRate),
      forcePreview_(forcePreview), path_(renderPathOverride().value_or(defaultPreviewRenderPath())) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (path_ == PreviewRenderPath::gpu) {
        surface_ = new PreviewGLSurface(*this);
    }
    // Runs on the enqueue queue, so no conversion happens on the main thread; the sink is closed
    // before this view goes.
    sink_ = std::make_shared<preview::PreviewSink>(
        [this](const preview::PreviewFrame& frame) { arrived(frame); });
    if (hub_) {
        id_ = hub_->subscribe(sink_, feed_, keepsRate_);
    }
    connect(&X11Visibility::shared(), &X11Visibility::changed, this, [this](QWindow* changed) {
        // The signal covers every watched window, so reports about other windows are dropped.
        if (changed == watchedHandle_) {
            refreshVisibility();
        }
    });
}

PreviewView::~PreviewView() {
    // Order matters: close the sink, unsubscribe, then drain, so that no arrived call is using
    // this view or scaler_ when the scaler is freed below.
    sink_->close();
    if (hub_) {
        hub_->unsubscribe(id_);
        // No frame may still be in the middle of being converted for this view.
        hub_->drain();
    }
    if (scaler_) {
        sws_freeContext(scaler_);
    }
}

void PreviewView::setFeed(preview::PreviewFeed feed) {
    if (feed == feed_) {
        return;
    }
    feed_ = std::move(feed);
    // The restarted subscription has not been told about visibility. Clearing the flag makes
    // refreshVisibility at the end report a visible view again instead of seeing no change.
    reportedVisible_ = false;
    if (hub_) {
        hub_->resubscribe(id_, sink_, feed_, keepsRate_);
        hub_->drain();
    }
    sink_->flush();
    {
        LockGuard lock(frameMutex_);
        image_ = QImage();
    }
    if (surface_) {
        surface_->setFrame(nullptr);
    }
    update();
    refreshVisibility();
}

void PreviewView::setOpaqueBackdrop(bool opaque) {
    opaque_ = opaque;
    if (!opaque) {
        // One-way: the surface is created only in the constructor, so turning the backdrop opaque
        // again stays on the CPU path.
        fallBackToCPU();
    }
    update();
}

void PreviewView::fallBackToCPU() {
    // Both the surface and setOpaqueBackdrop can ask for this, so a second call finds no surface
    // and does nothing.
    if (!surface_) {
        return;
    }
    surface_->deleteLater();
    surface_ = nullptr;
    path_ = PreviewRenderPath::cpu;
    // The surface may hold a frame it will not paint now; marking it painted keeps the feed
    // moving.
    sink_->markPainted();
    update();
}

std::optional<PixelFormat> PreviewView::lastFrameFormat() const {
    LockGuard lock(frameMutex_);
    return lastFormat_;
}

void PreviewView::arrived(const preview::PreviewFrame& frame) {
    {
        LockGuard lock(frameMutex_);
        lastFormat_ = frame.buffer ? std::optional(frame.buffer->format()) : std::nullopt;
    }
    if (path_ == PreviewRenderPath::gpu) {
        // The surface uploads the planes as they are; the view's pointer is stable while the sink is open.
        QPointer<PreviewGLSurface> surface = surface_;
        PixelBufferRef buffer = frame.buffer;
        QMetaObject::invokeMethod(
            this,
            [this, surface, buffer] {
                // The surface may have gone between posting and running. The frame is then dropped
                // but still marked painted, so that the next one can come.
                if (surface) {
                    surface->setFrame(buffer);
                } else {
                    sink_->markPainted();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    QSize target;
    {
        LockGuard lock(frameMutex_);
        // Copied out so that the slow conversion runs without the lock and a paint on the main
        // thread does not wait for it.
        target = targetPixels_;
    }
    QImage image = imageFromFrame(frame.buffer, target, &scaler_);
    {
        LockGuard lock(frameMutex_);
        image_ = std::move(image);
        // The serial lets paintEvent tell a new picture from a repaint of the old one.
        ++imageSerial_;
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void PreviewView::framePainted() {
    ++painted_;
    sink_->markPainted();
}

void PreviewView::paintEvent(QPaintEvent*) {
    // The surface covers the whole view and reports its own paints through framePainted.
    if (surface_) {
        return;
    }
    QPainter painter(this);
    if (opaque_) {
        painter.fillRect(rect(), Qt::black);
    }
    QImage image;
    std::uint64_t serial = 0;
    {
        LockGuard lock(frameMutex_);
        // Copying a QImage shares its pixels, so the lock is held only briefly and drawing goes on
        // even if arrived replaces image_.
        image = image_;
        serial = imageSerial_;
    }
    if (!image.isNull()) {
        // A 640 × 360 image in a 400 × 400 view is drawn at 400 × 225, starting 87.5 down.
        QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        QRectF where(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(where, image);
        if (serial != paintedSerial_) {
            paintedSerial_ = serial;
            ++painted_;
        }
    }
    // Painted: the hub may hand this view its next frame.
    sink_->markPainted();
    // A paint while the hub still believes the view hidden suggests that the state is stale. The
    // check is queued so that it runs after this paint.
    if (!reportedVisible_) {
        QMetaObject::invokeMethod(this, &PreviewView::refreshVisibility, Qt::QueuedConnection);
    }
}

void PreviewView::refreshVisibility() {
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    bool visible = isVisible() && width() > 0 && height() > 0 && !top->isMinimized() &&
                   !(handle && handle->windowStates().testFlag(Qt::WindowMinimized));
    // forcePreview_ skips only the exposure and covering tests; a hidden, empty or minimized view
    // still counts as not visible. Without it, a window that has no native handle yet is not
    // visible either.
    if (visible && !forcePreview_) {
        visible = handle && handle->isExposed() && !X11Visibility::shared().isObscured(handle);
    }
    qreal ratio = devicePixelRatioF();
    // Device pixels: 400 × 225 at a ratio of 2 is 800 × 450, so the long side reported below is
    // 800.
    QSize pixels(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    {
        LockGuard lock(frameMutex_);
        targetPixels_ = pixels;
    }
    if (!hub_) {
        return;
    }
    // A canvas is rendered at its own size: only view targets report theirs.
    if (!feed_.isCanvas()) {
        hub_->setPreviewLongSide(id_, std::max(pixels.width(), pixels.height()));
    }
    // The hub hears only about changes, so repeated calls cost it nothing here.
    if (visible != reportedVisible_) {
        reportedVisible_ = visible;
        hub_->setPreviewVisible(id_, visible);
    }
}

void PreviewView::resizeEvent(QResizeEvent*) {
    if (surface_) {
        surface_->setGeometry(rect());
    }
    refreshVisibility();
}

// May be called again at any time: filters move only when the window or its native handle differs
// from the watched one. The handle may not exist until the window is shown, which is why showEvent
// calls this.
void PreviewView::watchWindow() {
    if (QWidget* top = window(); top != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    // Exposure and the server's visibility reports belong to the native window, not to the widget.
    if (QWindow* handle = window()->windowHandle(); handle && handle != watchedHandle_) {
        if (watchedHandle_) {
            watchedHandle_->removeEventFilter(this);
        }
        watchedHandle_ = handle;
        handle->installEventFilter(this);
        X11Visibility::shared().watch(handle);
    }
}

void PreviewView::showEvent(QShowEvent*) {
    watchWindow();
    refreshVisibility();
}

void PreviewView::hideEvent(QHideEvent*) {
    refreshVisibility();
}

bool PreviewView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // A hidden view can wait, since showEvent will watch the new window.
        if (isVisible()) {
            watchWindow();
        }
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
        // A filter runs before the window handles the event, so its state may still be the old
        // one; queueing reads it afterwards. A screen change matters because the pixel ratio can
        // change with it.
        QMetaObject::invokeMethod(this, &PreviewView::refreshVisibility, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace divezuz::window
