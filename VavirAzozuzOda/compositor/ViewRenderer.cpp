#include "VavirAzozuzOda/compositor/ViewRenderer.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/compositor/FrameComposition.h"
#include "VavirAzozuzOda/geometry/MultiviewLayout.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

constexpr double kGridWidth = 1920;
constexpr double kGridHeight = 1080;
constexpr Color kGridColor{0.05, 0.045, 0.045, 1};

} // namespace

ViewRenderer::ViewRenderer(Compositor& compositor, ImageContext::Renderer renderer)
    : compositor_(compositor), context_(std::make_unique<ImageContext>("Rurezov.views", renderer)) {}

std::pair<int, int> ViewRenderer::viewSize(int longSide, double aspect) {
    double L = longSide < 16 ? 16 : longSide;
    double w = aspect >= 1 ? L : aspect * L;
    double h = aspect >= 1 ? L / aspect : L;
    auto even = [](double side) { return std::max(int(std::floor(side / 2)) * 2, 2); };
    return {even(w), even(h)};
}

std::size_t ViewRenderer::poolCount() const {
    LockGuard lock(mutex_);
    return pools_.size();
}

ViewRenderer::PoolTable ViewRenderer::takeUnusedPools() {
    PoolTable unused;
    for (auto it = pools_.begin(); it != pools_.end();) {
        const bool drawn = std::any_of(sizes_.begin(), sizes_.end(),
                                       [&](const auto& entry) { return entry.second == it->first; });
        if (drawn) {
            ++it;
        } else {
            auto next = std::next(it);
            unused.insert(pools_.extract(it));
            it = next;
        }
    }
    return unused;
}

void ViewRenderer::keepOnly(const std::map<RenderTarget, TargetDemand>& targets) {
    PoolTable unused;
    {
        LockGuard lock(mutex_);
        std::erase_if(sizes_, [&](const auto& entry) { return !targets.contains(entry.first); });
        unused = takeUnusedPools();
    }
}

// Views thread (and snapshot callers): builds the lazy picture of one target from one snapshot.
std::optional<ViewRenderer::TargetPicture> ViewRenderer::picture(const RenderTarget& target, MediaTime time,
                                                                 int cacheThread) {
    auto state = compositor_.state();
    auto config = state->canvases.find(target.canvas);
    if (config == state->canvases.end()) return std::nullopt;
    Size size = config->second.size();
    RenderContext context = compositor_.makeContext(
        *state, target.canvas, size, SourceTime{time, compositor_.origin(), 30, 0}, cacheThread);
    const Color background = state->background;
    auto scenePicture = [&](const std::optional<Uuid>& id) {
        if (id)
            if (auto it = state->scenes->find(*id); it != state->scenes->end())
                return renderScene(it->second, context, background);
        return backgroundPicture(background, size);
    };
    int W = config->second.width, H = config->second.height;

    switch (target.kind) {
    case RenderTarget::Kind::preview:
        return TargetPicture{scenePicture(state->previewID ? state->previewID : state->programID), W, H};
    case RenderTarget::Kind::scene:
        return TargetPicture{scenePicture(target.id), W, H};
    case RenderTarget::Kind::source: {
        auto item = renderItem(target.id, context);
        if (!item) return std::nullopt;
        return TargetPicture{item->image, int(item->width), int(item->height)};
    }
    case RenderTarget::Kind::multiview:
        break;
    }

    Image base = Image::constant(kGridColor).croppedTo(Rect(0, 0, kGridWidth, kGridHeight));
    for (const auto& cell : MultiviewLayout::cells(int(state->sceneOrder.size()))) {
        Image picture;
        switch (cell.role.kind) {
        case MultiviewLayout::Cell::Role::Kind::preview:
            picture = scenePicture(state->previewID ? state->previewID : state->programID);
            break;
        case MultiviewLayout::Cell::Role::Kind::program:
            picture = renderFrame(context, state->transition, state->programID, background);
            break;
        case MultiviewLayout::Cell::Role::Kind::scene:
            picture = scenePicture(state->sceneOrder[std::size_t(cell.role.index)]);
            break;
        }
        Rect rect(cell.rect.x * kGridWidth, kGridHeight - (cell.rect.y + cell.rect.height) * kGridHeight,
                  cell.rect.width * kGridWidth, cell.rect.height * kGridHeight);
        double s = std::min(rect.height() / size.height, rect.width() / size.width);
        AffineTransform fit = AffineTransform::scale(s, s).concatenating(AffineTransform::translation(
            rect.midX() - size.width * s / 2, rect.midY() - size.height * s / 2));
        base = Image::constant(Color::black()).croppedTo(rect).compositedOver(base);
        base = picture.transformedBy(fit).croppedTo(rect).compositedOver(base);
    }
    return TargetPicture{base, int(kGridWidth), int(kGridHeight)};
}

// Views thread: one pool lookup under the lock; composition, rendering and handlers without it.
void ViewRenderer::render(const RenderTarget& target, int longSide, FrameStatistics& statistics) {
    std::uint64_t t0 = compositor_.clock().now();
    MediaTime time = HostClock::mediaTime(t0);
    auto picture = this->picture(target, time, 2);
    if (!picture || picture->width < 1 || picture->height < 1) return;
    auto [ow, oh] = viewSize(longSide, double(picture->width) / double(picture->height));
    const PixelSize size{ow, oh};

    std::shared_ptr<PixelBufferPool> pool;
    PoolTable unused;
    {
        LockGuard lock(mutex_);
        // Only a view drawn at a new size (a window resized, a view opened) changes the table: the
        // pool of the size it left goes unless another view is drawn at it.
        if (auto drawn = sizes_.find(target); drawn == sizes_.end() || drawn->second != size) {
            sizes_[target] = size;
            unused = takeUnusedPools();
            if (!pools_.contains(size))
                if (auto made = makePixelBufferPool(ow, oh, PixelFormat::bgra))
                    pools_[size] = std::move(made);
        }
        if (auto it = pools_.find(size); it != pools_.end()) pool = it->second;
    }
    const auto handlers = compositor_.state()->viewHandlers;
    if (!pool || handlers->empty()) return;

    Image image = picture->image.transformedBy(
        AffineTransform::scale(double(ow) / picture->width, double(oh) / picture->height));
    PixelBufferRef buffer = pool->createBuffer();
    if (!buffer) return;
    buffer->attachments =
        ColorAttachments{ColorPrimaries::itu709, TransferFunction::sRGB, YCbCrMatrix::itu709};
    context_->render(image, *buffer, Rect(0, 0, ow, oh), ColorSpace::sRGB);
    const std::uint64_t t1 = compositor_.clock().now();
    statistics.recordViewFrame(double(t1 - t0) / 1e6, t1);
    for (const auto& [id, handler] : *handlers)
        handler(target, buffer, time);
}

std::optional<Bitmap> ViewRenderer::snapshot(const RenderTarget& target, int longSide) {
    auto picture = this->picture(target, HostClock::mediaTime(compositor_.clock().now()));
    if (!picture || picture->width < 1 || picture->height < 1) return std::nullopt;
    auto [ow, oh] = viewSize(longSide, double(picture->width) / double(picture->height));
    Image image = picture->image.transformedBy(
        AffineTransform::scale(double(ow) / picture->width, double(oh) / picture->height));
    return context_->createBitmap(image, Rect(0, 0, ow, oh));
}

} // namespace divezuz
