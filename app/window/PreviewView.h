#pragma once
/// An on-screen preview: subscribes to the preview hub with a feed, tells it when it can be seen and
/// how many pixels it has, and paints the newest frame aspect-fit on black (or clear).

#include "app/preview/PreviewHub.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <mutex>

namespace divezuz::window {

/// A BGRA frame as an image over the buffer's own memory (the image keeps the buffer alive); an NV12
/// frame scaled and converted to `target` pixels. A null image when the frame cannot be read.
QImage imageFromFrame(const PixelBufferRef& buffer, QSize target);

class PreviewView : public QWidget {
    Q_OBJECT
public:
    /// `forcePreview`: a covered window still counts as visible.
    PreviewView(std::shared_ptr<preview::PreviewHub> hub, preview::PreviewFeed feed, bool keepsRate = false,
                bool forcePreview = false, QWidget* parent = nullptr);
    ~PreviewView() override;

    void setFeed(preview::PreviewFeed feed);
    const preview::PreviewFeed& feed() const { return feed_; }
    /// Paint a black backdrop behind the picture (default) or leave it clear.
    void setOpaqueBackdrop(bool opaque) { opaque_ = opaque; }

    /// Frames painted since creation.
    std::uint64_t paintedFrames() const { return painted_; }
    /// Whether the hub was last told this view can be seen.
    bool reportedVisible() const { return reportedVisible_; }

    /// Recomputes visibility and size and tells the hub when they changed.
    void refreshVisibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrived(const preview::PreviewFrame& frame);

    std::shared_ptr<preview::PreviewHub> hub_;
    preview::PreviewFeed feed_;
    bool keepsRate_;
    bool forcePreview_;
    bool opaque_ = true;
    std::shared_ptr<preview::PreviewSink> sink_;
    preview::PreviewHub::SubscriberID id_ = 0;
    bool reportedVisible_ = false;
    std::uint64_t painted_ = 0;
    QPointer<QObject> watchedWindow_;
    QPointer<QWindow> watchedHandle_;

    std::mutex imageMutex_;
    QImage image_;       // guarded by imageMutex_
    QSize targetPixels_; // guarded by imageMutex_
};

} // namespace divezuz::window
