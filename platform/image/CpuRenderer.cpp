#include "platform/image/BandPool.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/RasterDamage.h"
#include "platform/image/RasterLayers.h"
#include "platform/image/RasterOutput.h"
#include "platform/image/RasterRowMemo.h"
#include "platform/image/RasterSamples.h"
#include "platform/image/RasterSpan.h"
#include "platform/image/RasterVector.h"
#include "platform/image/ThreadRenderStorage.h"
#include "platform/image/TransferTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// The CPU renderer's frame: materialised steps first (each a banded pass of its own), then the
// picture in row bands across the band pool, encoded straight into the destination bytes or NV12
// planes. Storage for intermediates belongs to the calling thread and is reused from frame to frame,
// as is the frame it drew last, whose spans that no changed layer touches are copied, not drawn.

namespace divezuz::image_detail {

namespace {

/// Intermediates of the renders made on one thread, kept for the next frame.
struct Scratch {
    std::vector<std::unique_ptr<RasterGrid>> grids;
    std::size_t gridsUsed = 0;
    std::vector<std::unique_ptr<RasterLevel>> levels;
    std::size_t levelsUsed = 0;
    LayerSampleCache samples;
    KeptGrids kept;
    DrawnFrames drawn;
    DrawnSpans lastDrawn;

    /// Storage for an intermediate of `floats` floats, of the grids no pass of this render holds: the
    /// smallest that holds enough, else the largest, leaving alone any far larger than asked for (or than
    /// `reserve`, the room the intermediate's whole picture takes); else new. Handed out in the order
    /// asked for instead, a small intermediate asked for first (a wipe's matte strip) took a keyed
    /// picture's 14 MB, and the picture made and first touched another 14 MB within one frame (50 ms on a
    /// virtual machine).
    RasterGrid& grid(std::size_t floats, std::size_t reserve) {
        const std::size_t roomy = std::max({floats * 4, floats + (std::size_t(1) << 20), reserve});
        std::size_t chosen = grids.size();
        for (std::size_t i = gridsUsed; i < grids.size(); ++i) {
            const std::size_t have = grids[i]->pixels.capacity();
            if (have > roomy) continue;
            if (chosen == grids.size()) {
                chosen = i;
                continue;
            }
            const std::size_t best = grids[chosen]->pixels.capacity();
            const bool fits = have >= floats, bestFits = best >= floats;
            if (fits != bestFits ? fits : (fits ? have < best : have > best)) chosen = i;
        }
        if (chosen == grids.size()) grids.push_back(std::make_unique<RasterGrid>());
        std::swap(grids[gridsUsed], grids[chosen]);
        return *grids[gridsUsed++];
    }
    RasterLevel& level() {
        if (levelsUsed == levels.size()) levels.push_back(std::make_unique<RasterLevel>());
        RasterLevel& l = *levels[levelsUsed++];
        l.grids.clear();
        l.inPlace = nullptr;
        return l;
    }
    static Scratch& current() {
        thread_local Scratch scratch;
        return scratch;
    }
};

/// Resets the calling thread's scratch for one top-level render.
struct RenderScope {
    Scratch& scratch = Scratch::current();
    std::size_t grids = scratch.gridsUsed, levels = scratch.levelsUsed;
    ~RenderScope() {
        scratch.gridsUsed = grids;
        scratch.levelsUsed = levels;
    }
};

bool hasMaterialization(const Node& node) {
    if (node.step == Step::materialize) return true;
    for (const auto& input : node.inputs)
        if (hasMaterialization(*input)) return true;
    return false;
}

int bandRows(int rows, bool even) {
    const int threads = BandPool::shared().threadCount();
    int per = std::max(4, (rows + threads * 4 - 1) / (threads * 4));
    if (even) per += per & 1;
    return per;
}

/// Fills a span's positions: pixel centres of one row, four at a time (up to n rounded up to four).
void rowCoords(float x0, float y, int n, float* x, float* ys) {
    const F4 step = {0, 1, 2, 3};
    for (int i = 0; i < n; i += 4) {
        store4(x + i, splat(x0) + (step + splat(float(i))) + splat(0.5f));
        store4(ys + i, splat(y));
    }
}

/// What one render evaluates: the root, flattened into layers when it is a stack of them, over the
/// intermediates `level` holds.
struct RootPlan {
    const Node& root;
    LayerStack stack;
    bool layered = false;
    RootPlan(const Node& node, const RasterLevel& level) : root(node) {
        layered = planLayerStack(node, level, stack);
    }
    /// For an output of `width` × `height` pixels over `bounds`: still layers read through the samples
    /// the calling thread kept.
    RootPlan(const Node& node, const RasterLevel& level, Scratch& scratch, const Box& bounds, int width,
             int height)
        : RootPlan(node, level) {
        scratch.samples.attach(stack, bounds, width, height);
        placeOnOutput(stack, bounds, width, height);
    }
};

/// True when `out` holds the span already encoded for the output.
bool evaluateRoot(const RootPlan& plan, const RasterLevel& level, float x0, float y, int n, Pix out,
                  SpanPlace place = {}) {
    float x[kSpan], ys[kSpan];
    rowCoords(x0, y, n, x, ys);
    if (plan.layered) return evaluateLayerStack(plan.stack, level, Coords{x, ys, true}, n, out, place);
    evaluateSpan(plan.root, level, Coords{x, ys, true}, n, out);
    return false;
}

void prepareLevel(const Node& root, const Box& region, RasterLevel& level, Scratch& scratch,
                  const Node* inPlace = nullptr);

/// Whether a step reads its inputs only at the positions it is asked for.
bool keepsPositions(const Node& node) {
    switch (node.step) {
    case Step::toSRGB:
    case Step::fromSRGB:
    case Step::colorMatrix:
    case Step::colorClamp:
    case Step::colorCube:
    case Step::colorKernel:
    case Step::crop:
    case Step::sourceOver:
    case Step::blendMask:
    case Step::mix:
        return true;
    default:
        return false;
    }
}

/// The first intermediate under `node` reached through steps that keep positions.
const Node* firstKeepingPositions(const Node& node) {
    if (node.step == Step::materialize) return node.kept ? nullptr : &node;
    if (!keepsPositions(node)) return nullptr;
    for (const NodeRef& input : node.inputs)
        if (const Node* found = firstKeepingPositions(*input)) return found;
    return nullptr;
}

/// Whether every way from `node` to `target` within this pass (other intermediates read their own
/// inputs in passes of their own) keeps positions.
bool reachedKeepingPositions(const Node& node, const Node& target, bool keeping) {
    if (&node == &target) return keeping;
    if (node.step == Step::materialize) return true;
    const bool next = keeping && keepsPositions(node);
    for (const NodeRef& input : node.inputs)
        if (!reachedKeepingPositions(*input, target, next)) return false;
    return true;
}

/// The intermediate under a kept picture that its pass may work out in place (see
/// RasterLevel::inPlace): reached only through steps that read their inputs where they are asked, it
/// is read only at the pixels the pass draws, which are its own when it covers the same region.
const Node* inPlaceUnder(const Node& kept) {
    const Node& top = *kept.inputs[0];
    const Node* candidate = firstKeepingPositions(top);
    return candidate && reachedKeepingPositions(top, *candidate, true) ? candidate : nullptr;
}

/// Draws `root` over `part` (whole pixels, inside the grid's box) into `grid`, rows from the bottom;
/// `inPlace` as in prepareLevel.
void drawGridPart(const Node& root, const Box& part, RasterGrid& grid, Scratch& scratch,
                  const Node* inPlace = nullptr) {
    if (part.isEmpty()) return;
    const int col0 = int(part.x0 - grid.box.x0), row0 = int(part.y0 - grid.box.y0);
    const int width = int(part.x1 - part.x0), height = int(part.y1 - part.y0);
    RasterLevel& level = scratch.level();
    prepareLevel(root, part, level, scratch, inPlace);
    const RootPlan plan(root, level);
    const int per = bandRows(height, false);
    const int bands = (height + per - 1) / per;
    auto body = [&](int band) {
        PixBuf p;
        for (int j = band * per; j < std::min(height, (band + 1) * per); ++j) {
            float* row = grid.pixels.data() +
                         (std::size_t(row0 + j) * std::size_t(grid.width) + std::size_t(col0)) * 4;
            for (int x = 0; x < width; x += kSpan) {
                int n = std::min(kSpan, width - x);
                evaluateRoot(plan, level, float(part.x0) + float(x), float(part.y0) + float(j) + 0.5f, n,
                             p.pix());
                interleave(p, n, row + std::size_t(x) * 4);
            }
        }
    };
    BandPool::shared().parallelFor(bands, body);
}

/// Pictures up to a 1080p one's pixels get room for all of their intermediate at once.
constexpr double kReservedPixels = 2'097'152;

/// Floats of room for all of `node`'s intermediate, when its picture is finite and not too large; else 0.
std::size_t wholeFloats(const Node& node) {
    const Box whole = node.extent.integral();
    if (!whole.isFinite()) return 0;
    const double pixels = (whole.x1 - whole.x0) * (whole.y1 - whole.y0);
    return pixels > 0 && pixels <= kReservedPixels ? std::size_t(pixels) * 4 : 0;
}

/// Renders `root` over `region` (whole pixels) into `grid`, rows from the bottom; `inPlace` as in
/// prepareLevel.
void renderGrid(const Node& root, const Box& region, RasterGrid& grid, Scratch& scratch,
                const Node* inPlace = nullptr, std::size_t reserve = 0) {
    grid.box = region;
    grid.width = int(region.x1 - region.x0);
    grid.height = int(region.y1 - region.y0);
    const std::size_t floats = std::size_t(grid.width) * std::size_t(grid.height) * 4;
    if (grid.pixels.capacity() < floats) {
        // A picture shown a part at a time (a wipe uncovering a scene) is asked for more of it frame by
        // frame. Grown as asked, its storage was made, copied and first touched again at each doubling
        // (16 MB within one frame of a wipe, 25 ms on a virtual machine); room for all of it is only
        // touched where it is drawn, and what the old storage held is drawn again anyway.
        grid.pixels = {};
        grid.pixels.reserve(std::max(floats, reserve));
    }
    grid.pixels.resize(floats);
    drawGridPart(root, region, grid, scratch, inPlace);
}

/// Draws a kept picture's intermediate over `region`: over the intermediate of the picture before it in
/// its stream where the two differ, or whole.
const RasterGrid& drawKept(const Node& node, const Box& region, Scratch& scratch) {
    ChangedArea part;
    if (RasterGrid* renewed = scratch.kept.renew(node, region, part)) {
        for (int i = 0; i < part.count(); ++i)
            drawGridPart(*node.inputs[0], part[i], *renewed, scratch, inPlaceUnder(node));
        return *renewed;
    }
    RasterGrid& grid = scratch.kept.take(node);
    renderGrid(*node.inputs[0], region, grid, scratch, inPlaceUnder(node), wholeFloats(node));
    return grid;
}

/// Materialises what `root` reads of its intermediates over `region` into `level`; `inPlace`, when it
/// is asked for over `region` itself, is worked out where it is read instead (see RasterLevel::inPlace).
void prepareLevel(const Node& root, const Box& region, RasterLevel& level, Scratch& scratch,
                  const Node* inPlace) {
    if (!hasMaterialization(root)) return;
    planMaterializations(root, region, level.requests);
    for (const auto& request : level.requests) {
        if (request.node == inPlace && request.region == region) {
            level.inPlace = inPlace;
            RasterLevel& inner = scratch.level();
            prepareLevel(*inPlace->inputs[0], region, inner, scratch);
            for (const RasterGrid* g : inner.grids)
                level.grids.push_back(g);
            continue;
        }
        if (request.node->kept) {
            const RasterGrid* kept = scratch.kept.find(*request.node, request.region);
            level.grids.push_back(kept ? kept : &drawKept(*request.node, request.region, scratch));
            continue;
        }
        const std::size_t reserve = wholeFloats(*request.node);
        RasterGrid& grid = scratch.grid(std::size_t(request.region.x1 - request.region.x0) *
                                            std::size_t(request.region.y1 - request.region.y0) * 4,
                                        reserve);
        grid.node = request.node;
        renderGrid(*request.node->inputs[0], request.region, grid, scratch, nullptr, reserve);
        level.grids.push_back(&grid);
    }
}

/// Copies the columns `from` to `end` of a row kept from the frame before (`bytes` per pixel) into the
/// output: a run of kept spans goes in one copy, not one small copy a span, which cost more than
/// drawing a still canvas's changed parts.
inline void copyKept(std::uint8_t* out, const std::uint8_t* before, int from, int end, int bytes) {
    if (end > from)
        std::memcpy(out + std::size_t(from) * std::size_t(bytes),
                    before + std::size_t(from) * std::size_t(bytes),
                    std::size_t(end - from) * std::size_t(bytes));
}

/// Spans of rows (a few tenths of a millisecond's drawing) that one thread draws sooner than it hands
/// them round.
constexpr std::size_t kFewSpans = 1024;

bool drawableBounds(const Box& bounds) {
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    return bounds.isFinite() && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

} // namespace

void cpuRenderBytes(const NodeRef& rootRef, const Box& bounds, OutputOptions options,
                    std::uint8_t* destination, std::size_t bytesPerRow) {
    const Node& root = *rootRef;
    if (!drawableBounds(bounds)) return;
    RenderScope scope;
    scope.scratch.kept.nextRender();
    const int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    RasterLevel& level = scope.scratch.level();
    prepareLevel(root, bounds, level, scope.scratch);
    const RootPlan plan(root, level, scope.scratch, bounds, w, h);
    const DrawnFrame::Output output{
        1 + int(options.linear) * 2 + int(options.bgra) * 4, {std::size_t(w) * 4, 0}, {h, 0}};
    DrawnFrame& drawn = scope.scratch.drawn.forOutput(bounds, w, h, output);
    drawn.begin(rootRef, plan.layered ? &plan.stack : nullptr, bounds, w, h, output, scope.scratch.kept);
    scope.scratch.lastDrawn = {drawn.drawnSpans(), drawn.spans()};
    const float* opaque = opaqueByteOutput(options.linear);
    const int per = bandRows(h, false);
    const int bands = (h + per - 1) / per;
    auto body = [&](int band) {
        PixBuf p;
        for (int row = band * per; row < std::min(h, (band + 1) * per); ++row) {
            std::uint8_t* out = destination + std::size_t(row) * bytesPerRow;
            std::uint8_t* before = drawn.row(0, row);
            const float y = float(bounds.y1) - float(row) - 0.5f;
            int kept = 0; // the first column of the run of kept spans not yet copied
            for (int x = 0; x < w; x += kSpan) {
                const int n = std::min(kSpan, w - x);
                if (!drawn.draws(row, x)) continue;
                copyKept(out, before, kept, x, 4);
                kept = x + n;
                const std::size_t at = std::size_t(x) * 4, bytes = std::size_t(n) * 4;
                if (!evaluateRoot(plan, level, float(bounds.x0) + float(x), y, n, p.pix(),
                                  SpanPlace{row, x, opaque}))
                    encodeOutput(p.pix(), n, options.linear);
                writeBytes(p, n, options.bgra, out + at);
                std::memcpy(before + at, out + at, bytes);
            }
            copyKept(out, before, kept, w, 4);
        }
    };
    BandPool::shared().parallelFor(bands, body);
}

bool cpuHoldsKept(const Node& node) {
    return node.kept && Scratch::current().kept.find(node, node.extent.integral());
}

DrawnSpans cpuLastDrawnSpans() {
    return Scratch::current().lastDrawn;
}

KeptSampleUse cpuKeptSampleUse() {
    const LayerSampleCache& samples = Scratch::current().samples;
    return {samples.layersKept(), samples.bytesHeld()};
}

void cpuRenderNV12(const NodeRef& rootRef, const Box& bounds, bool linear, PixelBuffer& buffer) {
    const Node& root = *rootRef;
    if (!drawableBounds(bounds)) return;
    RenderScope scope;
    scope.scratch.kept.nextRender();
    const int w = std::min(int(bounds.x1 - bounds.x0), buffer.width());
    const int h = std::min(int(bounds.y1 - bounds.y0), buffer.height());
    RasterLevel& level = scope.scratch.level();
    prepareLevel(root, bounds, level, scope.scratch);
    const RootPlan plan(root, level, scope.scratch, bounds, w, h);
    const float* opaque = opaqueByteOutput(linear);
    const int per = bandRows(h, true);
    const int bands = (h + per - 1) / per;
    // Asked before the writable planes, which make the buffer forget it.
    const std::uint64_t held = buffer.drawnStamp();
    std::uint8_t* lumaPlane = buffer.baseAddress(0);
    std::uint8_t* chromaPlane = buffer.baseAddress(1);
    const std::size_t stride = buffer.bytesPerRow(0);
    const int chromaRows = std::min(buffer.planeHeight(1), (h + 1) / 2);
    const DrawnFrame::Output output{
        8 + int(linear) * 2, {std::size_t(w), std::size_t(w + 1) / 2 * 2}, {h, chromaRows}};
    DrawnFrame& drawn = scope.scratch.drawn.forOutput(bounds, w, h, output);
    drawn.begin(rootRef, plan.layered ? &plan.stack : nullptr, bounds, w, h, output, scope.scratch.kept);
    scope.scratch.lastDrawn = {drawn.drawnSpans(), drawn.spans()};
    const bool copiesVideo = !linear && plan.layered && mayCopyVideo(plan.stack);
    const bool convertsPicture = plan.layered && mayConvertPicture(plan.stack);
    // A buffer back from the encoders that holds one of this output's recent frames keeps the spans no
    // frame since has drawn: only the others are copied into it.
    const bool holdsFrame = drawn.heldSince(held);
    auto body = [&](int band) {
        // The band draws its row pairs in order: a clip's row decoded under one pair is read again by
        // the next.
        VideoRowMemo memo;
        const VideoRowMemoScope keepingRows(memo);
        PixBuf rows[2];
        for (int pair = band * per / 2; pair < std::min((h + 1) / 2, (band + 1) * per / 2); ++pair) {
            const int top = 2 * pair, bottom = std::min(2 * pair + 1, h - 1);
            std::uint8_t* lumaTop = lumaPlane + std::size_t(top) * stride;
            std::uint8_t* lumaBottom = lumaPlane + std::size_t(bottom) * stride;
            std::uint8_t* chroma = chromaPlane + std::size_t(pair) * stride;
            std::uint8_t* beforeTop = drawn.row(0, top);
            std::uint8_t* beforeBottom = drawn.row(0, bottom);
            std::uint8_t* beforeChroma = pair < chromaRows ? drawn.row(1, pair) : nullptr;
            int kept = 0; // the first column of the run of kept spans not yet copied
            auto copyKeptRun = [&](int end) {
                if (end <= kept) return;
                copyKept(lumaTop, beforeTop, kept, end, 1);
                copyKept(lumaBottom, beforeBottom, kept, end, 1);
                if (beforeChroma) copyKept(chroma, beforeChroma, kept, (end + 1) / 2 * 2, 1);
            };
            for (int x = 0; x < w; x += kSpan) {
                const int n = std::min(kSpan, w - x);
                const std::size_t chromaBytes = std::size_t(n + 1) / 2 * 2;
                const bool draws = drawn.draws(top, x) || drawn.draws(bottom, x);
                const bool inBuffer =
                    !draws && holdsFrame && !drawn.staleSince(top, x) && !drawn.staleSince(bottom, x);
                if (!draws && !inBuffer) continue;
                copyKeptRun(x);
                kept = x + n;
                if (inBuffer) continue;
                // Straight from one source's bytes into both rows and their chroma: a clip's frame at its
                // size, or a captured window or picture at its own size, opaque with nothing over it. Each
                // writes what drawing the rows one by one would.
                const float x0 = float(bounds.x0) + float(x), y = float(bounds.y1) - float(top) - 0.5f;
                if (bottom == top + 1 && beforeChroma &&
                    ((copiesVideo &&
                      copyOpaqueVideo(plan.stack, x0, y, n, lumaTop + x, lumaBottom + x, chroma + x)) ||
                     (convertsPicture &&
                      convertOpaquePicture(plan.stack, x0, y, n, SpanPlace{top, x, opaque}, linear,
                                           lumaTop + x, lumaBottom + x, chroma + x)))) {
                    std::memcpy(beforeTop + x, lumaTop + x, std::size_t(n));
                    std::memcpy(beforeBottom + x, lumaBottom + x, std::size_t(n));
                    std::memcpy(beforeChroma + x, chroma + x, std::size_t(n));
                    continue;
                }
                for (int k = 0; k < 2; ++k) {
                    const int row = k == 0 ? top : bottom;
                    if (!evaluateRoot(plan, level, float(bounds.x0) + float(x),
                                      float(bounds.y1) - float(row) - 0.5f, n, rows[k].pix(),
                                      SpanPlace{row, x, opaque}))
                        encodeOutput(rows[k].pix(), n, linear);
                }
                writeLuma(rows[0], n, lumaTop + x);
                if (bottom != top) writeLuma(rows[1], n, lumaBottom + x);
                std::memcpy(beforeTop + x, lumaTop + x, std::size_t(n));
                std::memcpy(beforeBottom + x, lumaBottom + x, std::size_t(n));
                if (beforeChroma) {
                    writeChroma(rows[0], rows[1], n, chroma + x);
                    std::memcpy(beforeChroma + x, chroma + x, chromaBytes);
                }
            }
            copyKeptRun(w);
        }
    };
    // A frame that changed in a few spans of a buffer holding the frames before is drawn here alone:
    // waking the band threads for it costs more than they would take off this one.
    if (holdsFrame && drawn.drawnSpans() <= kFewSpans)
        for (int band = 0; band < bands; ++band)
            body(band);
    else
        BandPool::shared().parallelFor(bands, body);
    buffer.setDrawnStamp(drawn.stamp());
}

} // namespace divezuz::image_detail

namespace divezuz {

void releaseThreadRenderStorage() {
    image_detail::Scratch& scratch = image_detail::Scratch::current();
    if (scratch.gridsUsed != 0 || scratch.levelsUsed != 0) return;
    scratch.grids.clear();
    scratch.levels.clear();
    scratch.samples = image_detail::LayerSampleCache();
    scratch.kept = image_detail::KeptGrids();
    scratch.drawn = image_detail::DrawnFrames();
}

} // namespace divezuz
