#pragma once
/// An on-screen preview: subscribes to the preview hub with a feed, tells it when it can be seen and
/// how many pixels it has, and paints the newest frame aspect-fit on black (or clear). On a real GPU
/// an OpenGL surface samples the frame's planes in a shader; otherwise (llvmpipe, no GL) the enqueue
/// queue turns each frame into an image of the view's pixel size and the view draws that.

#include "app/preview/PreviewHub.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>

struct SwsContext;

namespace divezuz::window {

class PreviewGLSurface;

/// A BGRA frame as an image over the buffer's own memory (the image keeps the buffer alive); an NV12
/// frame scaled and converted to `target` pixels (reusing `*context` when given). A null image when the
/// frame cannot be read.
QImage imageFromFrame(const PixelBufferRef& buffer, QSize target, SwsContext** context = nullptr);

enum class PreviewRenderPath { cpu, gpu };

/// The GPU path on a real GPU; the CPU path on a software renderer or without OpenGL. Asked once.
PreviewRenderPath defaultPreviewRenderPath();

class PreviewView : public QWidget {
    Q_OBJECT
public:
    /// `forcePreview`: a covered window still counts as visible.
    PreviewView(std::shared_ptr<preview::PreviewHub> hub, preview::PreviewFeed feed, bool keepsRate = false,
                bool forcePreview = false, QWidget* parent = nullptr);
    ~PreviewView() override;

    /// Views made from now on take this path instead of the default (tests, benchmarks).
    static void setRenderPathOverride(std::optional<PreviewRenderPath> path);

    /// Another feed: the old picture goes at once and the hub starts the subscription over.
    void setFeed(preview::PreviewFeed feed);
    const preview::PreviewFeed& feed() const { return feed_; }
    /// Paint a black backdrop behind the picture (default) or leave it clear; a clear view draws on
    /// the CPU path.
    void setOpaqueBackdrop(bool opaque);
    PreviewRenderPath renderPath() const { return path_; }

    /// Distinct frames painted since creation (a repaint of the same frame does not count).
    std::uint64_t paintedFrames() const { return painted_; }
    /// The layout of the last frame that arrived, if any.
    std::optional<PixelFormat> lastFrameFormat() const;
    /// Whether the hub was last told this view can be seen.
    bool reportedVisible() const { return reportedVisible_; }

    /// Recomputes visibility and size and tells the hub what changed.
    void refreshVisibility();

    /// The GPU surface painted a frame (or failed and handed the view back to the CPU path).
    void framePainted();
    void fallBackToCPU();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Runs on the enqueue queue.
    void arrived(const preview::PreviewFrame& frame);
    void watchWindow();

    std::shared_ptr<preview::PreviewHub> hub_;
    preview::PreviewFeed feed_;
    bool keepsRate_;
    bool forcePreview_;
    bool opaque_ = true;
    PreviewRenderPath path_;
    PreviewGLSurface* surface_ = nullptr;
    std::shared_ptr<preview::PreviewSink> sink_;
    preview::PreviewHub::SubscriberID id_ = 0;
    bool reportedVisible_ = false;
    std::uint64_t painted_ = 0;
    QPointer<QObject> watchedWindow_;
    QPointer<QWindow> watchedHandle_;

    mutable Mutex frameMutex_;
    QImage image_ GUARDED_BY(frameMutex_);
    std::uint64_t imageSerial_ GUARDED_BY(frameMutex_) = 0;
    std::uint64_t paintedSerial_ = 0;
    QSize targetPixels_ GUARDED_BY(frameMutex_);
    std::optional<PixelFormat> lastFormat_ GUARDED_BY(frameMutex_);
    /// Only the enqueue queue converts, so only it touches the scaler.
    SwsContext* scaler_ = nullptr;
};

} // namespace divezuz::window
