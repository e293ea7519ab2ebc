/*
 * Turns a text style, or the contents of a file it names, into a cached picture and composes that
 * picture for a requested time. Inputs change through update() or the file watcher's callback;
 * both store them in Core and queue renderIfNeeded, which builds a Picture on the serial render
 * queue and swaps it in for image() to copy. Queued renders and the watcher's callback hold only
 * weak references to Core, so work that arrives after the source is gone does nothing. No method
 * holds two of Core's mutexes at once, so they need no lock order.
 */
#include "VavirAzozuzOda/sources/TextSource.h"

#include "VavirAzozuzOda/sources/TextFileWatcher.h"
#include "VavirAzozuzOda/sources/TextRasterizer.h"
#include "VavirAzozuzOda/sources/TickerMath.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/GPUTextures.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace divezuz {
namespace {

struct Tile {
    double x = 0;
    double width = 0;
    Image image;
};

// Result of one render: either still is set, or clear together with the tiles and scroll numbers.
// After a failed render neither is set, so image() returns nothing while the size stays 16 by 16.
struct Picture {
    Size size{16, 16};
    std::optional<Image> still;
    std::vector<Tile> tiles;
    double stripWidth = 0;
    double window = 0;
    double speed = 0;
    double period = 0;
    std::optional<Image> clear;
};

struct Inputs {
    TextStyle style;
    std::optional<std::string> fileText;
    bool stopped = false;

    // A file that was read but is empty shows as empty text; only a missing value brings up the
    // message.
    std::string displayText() const {
        if (style.usesFile()) return fileText ? *fileText : std::string(TextSource::missingFileText);
        return style.text;
    }
};

// What the last picture was made from. The scale is left out because it is fixed at construction.
struct RenderKey {
    TextStyle style;
    std::string text;
    friend bool operator==(const RenderKey&, const RenderKey&) = default;
};

Picture makePicture(const TextStyle& style, const std::string& text, double scale) {
    Picture picture;
    if (style.ticker && style.ticker->enabled) {
        auto strip = TextRasterizer::renderStrip(style, text, scale, 4096);
        if (!strip) return picture;
        for (const auto& tile : strip->tiles)
            picture.tiles.push_back(
                {double(tile.x), double(tile.image->width), GPUTextures::image(tile.image)});
        // At scale 2 a width of 100 gives a 200 pixel window, while a width of 5 gives 10 and is
        // raised to 16.
        picture.window = std::max(std::round(scale * style.ticker->width), 16.0);
        double height = strip->size.height;
        // The transparent base shows through between copies, and its presence tells image() that
        // this is a ticker.
        picture.clear = Image::constant(Color{0, 0, 0, 0}).croppedTo(Rect(0, 0, picture.window, height));
        picture.size = Size{picture.window, height};
        picture.stripWidth = strip->size.width;
        picture.speed = scale * style.ticker->speed;
        // A negative gap counts as zero, so copies do not overlap. A 500 pixel strip with gap 20
        // at scale 2 repeats every 540 pixels.
        picture.period = strip->size.width + scale * std::max(style.ticker->gap, 0.0);
        return picture;
    }
    auto bitmap = TextRasterizer::render(style, text, scale);
    if (!bitmap) return picture;
    // The size is read first, since the next statement moves the bitmap away.
    picture.size = Size{double(bitmap->width), double(bitmap->height)};
    picture.still = GPUTextures::image(std::make_shared<const Bitmap>(std::move(*bitmap)));
    return picture;
}

} // namespace

// State shared with queued tasks. id, scale and resolve are set before the first watcher is
// installed and only read afterwards, so they have no mutex.
struct TextSource::Core : std::enable_shared_from_this<TextSource::Core> {
    Uuid id;
    double scale = 2;
    FileResolver resolve;
    mutable std::mutex pictureMutex;
    Picture picture;
    mutable std::mutex inputsMutex;
    Inputs inputs;
    mutable std::mutex keyMutex;
    std::optional<RenderKey> lastKey;
    mutable std::mutex watcherMutex;
    std::shared_ptr<TextFileWatcher> watcher;
    std::atomic<std::int64_t> generation{0};
    std::shared_ptr<SerialQueue> renderQueue =
        std::make_shared<SerialQueue>("Rurezov.TextSource.render", QueuePriority::Default);

    // Replaces the watcher to match the style and reads the file once before returning, so a
    // render scheduled afterwards uses the new file's text. A style without a file leaves no
    // watcher and clears fileText. Core must already be owned by a shared_ptr, because
    // weak_from_this is used.
    void installWatcher(const TextStyle& style) {
        std::shared_ptr<TextFileWatcher> next;
        if (style.usesFile()) {
            std::weak_ptr<Core> weak = weak_from_this();
            next = std::make_shared<TextFileWatcher>(
                std::make_shared<SerialQueue>("Rurezov.TextSource.file"), *style.file, resolve,
                std::chrono::duration_cast<std::chrono::nanoseconds>(pollInterval), fileByteLimit,
                [weak](const std::optional<std::string>& text) {
                    if (auto self = weak.lock()) self->fileTextDidChange(text);
                });
        }
        std::shared_ptr<TextFileWatcher> old;
        {
            std::lock_guard lock(watcherMutex);
            old = std::exchange(watcher, next);
        }
        if (old) stopWatcher(old);
        std::optional<std::string> fileText;
        if (next) next->queue().sync([&] { fileText = next->readNow(); });
        bool stopped = false;
        {
            std::lock_guard lock(inputsMutex);
            inputs.fileText = fileText;
            stopped = inputs.stopped;
        }
        // In a stopped source the new watcher stays idle until TextSource::start() starts it.
        if (next && !stopped) next->queue().async([next] { next->start(); });
    }

    static void stopWatcher(const std::shared_ptr<TextFileWatcher>& watcher) {
        // The task keeps the watcher (and so its queue) alive until it has stopped.
        watcher->queue().async([watcher] { watcher->stop(); });
    }

    // Unchanged text is dropped before it can cost a render. Text that arrives after the style has
    // given up its file is stored but schedules nothing.
    void fileTextDidChange(const std::optional<std::string>& text) {
        bool usesFile = false;
        {
            std::lock_guard lock(inputsMutex);
            if (inputs.fileText == text) return;
            inputs.fileText = text;
            usesFile = inputs.style.usesFile();
        }
        if (usesFile) scheduleRender();
    }

    // Merges bursts of requests: if the first three are queued before a task runs, generation is
    // already 3, so the tasks holding 1 and 2 return and only the third renders.
    void scheduleRender() {
        std::int64_t g = generation.fetch_add(1) + 1;
        std::weak_ptr<Core> weak = weak_from_this();
        renderQueue->async([weak, g] {
            auto self = weak.lock();
            if (self && self->generation.load() == g) self->renderIfNeeded();
        });
    }

    // Called only on the render queue, so renders do not overlap. An empty lastKey equals no key,
    // which makes the first call render.
    void renderIfNeeded() {
        RenderKey key;
        {
            std::lock_guard lock(inputsMutex);
            key = {inputs.style, inputs.displayText()};
        }
        {
            std::lock_guard lock(keyMutex);
            if (lastKey == key) return;
        }
        // No mutex is held while rendering, so image() can go on using the old picture meanwhile.
        Picture next = makePicture(key.style, key.text, scale);
        {
            std::lock_guard lock(pictureMutex);
            picture = std::move(next);
        }
        std::lock_guard lock(keyMutex);
        lastKey = std::move(key);
    }
};

TextSource::TextSource(const Uuid& id, TextStyle style, double scale, FileResolver resolve)
    : core_(std::make_shared<Core>()) {
    core_->id = id;
    core_->scale = scale;
    core_->resolve = std::move(resolve);
    core_->inputs.style = style;
    core_->installWatcher(style);
    std::size_t length;
    {
        std::lock_guard lock(core_->inputsMutex);
        length = core_->inputs.displayText().size();
    }
    // The length is in bytes: 2000 still renders before the constructor returns, 2001 is queued.
    // Until that queued render ends, nativeSize() is 16 by 16 and image() is empty.
    if (length > synchronousRenderLimit) {
        core_->scheduleRender();
        return;
    }
    core_->renderQueue->sync([core = core_] { core->renderIfNeeded(); });
}

TextSource::~TextSource() {
    std::shared_ptr<TextFileWatcher> watcher;
    {
        std::lock_guard lock(core_->watcherMutex);
        watcher = std::exchange(core_->watcher, nullptr);
    }
    if (watcher) Core::stopWatcher(watcher);
}

Uuid TextSource::id() const {
    return core_->id;
}

double TextSource::scale() const {
    return core_->scale;
}

Size TextSource::nativeSize() const {
    std::lock_guard lock(core_->pictureMutex);
    return core_->picture.size;
}

// Render threads: one short lock to copy the cached picture; no text work, no file access, no waits.
std::optional<Image> TextSource::image(const SourceTime& time) const {
    Picture picture;
    {
        std::lock_guard lock(core_->pictureMutex);
        // Copying the picture out lets the render queue replace the cached one while this frame is
        // composed.
        picture = core_->picture;
    }
    if (!picture.clear) return picture.still;
    double p = TickerMath::phase(time.secondsSinceOrigin(), picture.speed, picture.period);
    Image result = *picture.clear;
    // Rounding starts the first copy at a whole pixel. A phase of 99.6 in a period of 100 becomes
    // 100, which is harmless: copyOrigins drops a copy that lies wholly left of the window.
    for (double origin :
         TickerMath::copyOrigins(std::round(p), picture.period, picture.stripWidth, picture.window)) {
        for (const Tile& tile : picture.tiles) {
            double x = origin + tile.x;
            // Tiles wholly outside the window are skipped; those that cross an edge are cut by the
            // final crop.
            if (x < picture.window && x + tile.width > 0)
                result = tile.image.transformedBy(AffineTransform::translation(x, 0)).compositedOver(result);
        }
    }
    return result.croppedTo(Rect(0, 0, picture.size.width, picture.size.height));
}

// Acts only after stop(), because installWatcher has already started the watcher of a source that
// was not stopped.
void TextSource::start() {
    std::shared_ptr<TextFileWatcher> watcher;
    {
        std::lock_guard lock(core_->inputsMutex);
        if (!core_->inputs.stopped) return;
        core_->inputs.stopped = false;
    }
    {
        std::lock_guard lock(core_->watcherMutex);
        watcher = core_->watcher;
    }
    if (watcher) watcher->queue().async([watcher] { watcher->start(); });
}

void TextSource::stop() {
    std::shared_ptr<TextFileWatcher> watcher;
    {
        std::lock_guard lock(core_->inputsMutex);
        core_->inputs.stopped = true;
    }
    {
        std::lock_guard lock(core_->watcherMutex);
        watcher = core_->watcher;
    }
    if (watcher) Core::stopWatcher(watcher);
}

void TextSource::update(const SourceDescriptor& descriptor) {
    if (descriptor.text) update(*descriptor.text);
}

void TextSource::update(const TextStyle& style) {
    bool fileChanged = false;
    {
        std::lock_guard lock(core_->inputsMutex);
        // old refers to the stored style, so the comparisons must come before the assignment that
        // overwrites it.
        const TextStyle& old = core_->inputs.style;
        if (old == style) return;
        fileChanged = old.usesFile() != style.usesFile() || old.file != style.file;
        core_->inputs.style = style;
    }
    // Other style changes keep the watcher and its last text and just render again.
    if (fileChanged) core_->installWatcher(style);
    core_->scheduleRender();
}

std::string TextSource::currentText() const {
    std::lock_guard lock(core_->inputsMutex);
    return core_->inputs.displayText();
}

bool TextSource::isPollingFile() const {
    std::shared_ptr<TextFileWatcher> watcher;
    {
        std::lock_guard lock(core_->watcherMutex);
        watcher = core_->watcher;
    }
    bool polling = false;
    if (watcher) watcher->queue().sync([&] { polling = watcher->isPolling(); });
    return polling;
}

void TextSource::pollFileNow() {
    std::shared_ptr<TextFileWatcher> watcher;
    {
        std::lock_guard lock(core_->watcherMutex);
        watcher = core_->watcher;
    }
    if (watcher) watcher->queue().sync([&] { watcher->tick(); });
    waitForRender();
}

void TextSource::waitForRender() const {
    // An empty task on a serial queue runs after everything queued before it, so by then those
    // renders are done or were skipped as outdated.
    core_->renderQueue->sync([] {});
}

} // namespace divezuz
