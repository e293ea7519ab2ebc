/*
 * Shows pictures along a timeline, with the slow work on a serial queue and only the combining on
 * render threads. On the queue, tick lists the folder when due, picks the slides around the
 * current step and decodes them into Shared; image copies Shared under the mutex and draws from
 * the textures it finds there. The link runs both ways: image records the latest time and the
 * picture shown, and tick uses these to choose what to decode and what to keep.
 */
#include "VavirAzozuzOda/sources/SlideshowSource.h"

#include "VavirAzozuzOda/sources/SlideDecoder.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ImageFilters.h"
#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace divezuz {
namespace {

// Keys worked out for one step, so that not every frame has to recompute the order, which for a
// shuffle means permuting the whole list. Valid only while generation and step both match.
struct StepKeys {
    std::int64_t generation = 0;
    std::int64_t step = 0;
    std::string current;
    std::optional<std::string> previous;
};

// Guarded by Core::mutex. The timeline's count matches slides.size(), and generation goes up with
// every list change. Textures go by slide key, so a path listed twice shares one texture.
struct Shared {
    std::vector<SlideshowSource::Slide> slides;
    SlideshowTimeline timeline;
    std::int64_t generation = 0;
    std::optional<double> origin;
    std::optional<double> lastSeen;
    std::map<std::string, Image> textures;
    std::optional<std::string> shown;
    std::optional<StepKeys> cache;

    // The show runs on the times that frames are asked for: this is 0 before the first frame and
    // stands still while none are drawn.
    double elapsed() const {
        if (!origin) return 0;
        return lastSeen.value_or(*origin) - *origin;
    }
};

double clampSide(std::int64_t side) {
    return double(std::clamp<std::int64_t>(side, 1, 16384));
}

// An empty list would give -1, so callers rule that out first.
std::int64_t clampedIndex(const SlideshowTimeline& timeline, std::int64_t index) {
    return std::min(index, timeline.count - 1);
}

} // namespace

// Shared ownership lets queued blocks and the timer hold weak references. The members from id to
// clear are set before anything is queued and not changed afterwards, so they are read without the
// lock.
struct SlideshowSource::Core : std::enable_shared_from_this<SlideshowSource::Core> {
    Uuid id;
    SlideshowSettings settings;
    FileResolver resolve;
    std::uint64_t seed = 0;
    Size size;
    Rect box;
    Image clear;
    mutable std::mutex mutex;
    Shared shared;
    SerialQueue queue{"Rurezov.Slideshow"};
    // Owned by the queue.
    RepeatingTimer timer;
    std::optional<std::filesystem::path> folderURL;
    std::uint64_t lastListing = 0;
    std::unordered_map<std::string, std::filesystem::path> resolved;

    std::optional<std::filesystem::path> resolveRef(const FileRef& ref) const {
        if (resolve) return resolve(ref);
        if (ref.path.empty()) return std::nullopt;
        return std::filesystem::path(ref.path);
    }

    void startTimer() {
        if (timer.isActive()) return;
        // The core owns the timer, so a strong reference in its callback would keep the core
        // alive. The direct tick starts decoding without waiting for the timer.
        std::weak_ptr<Core> weak = weak_from_this();
        tick();
        timer = RepeatingTimer(queue, preloadInterval, [weak] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    // The origin and the slides stay, so a restarted show goes on along the same timeline.
    // Clearing lastListing makes the next start list the folder at once.
    void stopOnQueue() {
        timer.cancel();
        {
            std::lock_guard lock(mutex);
            shared.textures.clear();
        }
        folderURL.reset();
        lastListing = 0;
    }

    void relistIfDue() {
        // An explicit list of files wins over the folder. A lastListing of 0 means not listed yet,
        // so that call does not wait out the interval.
        if (!settings.files.empty() || !settings.folder) return;
        std::uint64_t now = HostClock::now();
        if (lastListing != 0 && now - lastListing < std::uint64_t(5'000'000'000)) return;
        lastListing = now;
        if (!folderURL) folderURL = resolveRef(*settings.folder);
        std::vector<Slide> list = folderURL ? listFolder(*folderURL) : std::vector<Slide>{};
        std::error_code error;
        // When the folder itself has gone, its path is dropped so that the next listing resolves
        // the reference again.
        if (list.empty() && folderURL && !std::filesystem::exists(*folderURL, error)) folderURL.reset();
        std::lock_guard lock(mutex);
        applyList(std::move(list));
    }

    /// Under the lock.
    void applyList(std::vector<Slide> list) {
        // An unchanged list must change nothing, or each listing would move the origin and discard
        // the cache.
        if (list == shared.slides) return;
        std::int64_t start = 0;
        // Keeps the current slide on screen when a sequential list changes. In a looping show with
        // interval 5 and 17 s elapsed, g is 3: the origin moves on by 15, and the new timeline
        // starts at that slide with 2 s already run. If the slide is gone, it starts at the first.
        // A shuffled show keeps its origin and looks its step up in the new order.
        if (!shared.timeline.shuffleSeed && shared.origin && !shared.slides.empty()) {
            std::int64_t g = shared.timeline.step(shared.elapsed());
            const std::string& current =
                shared.slides[std::size_t(clampedIndex(shared.timeline, shared.timeline.indexForStep(g)))]
                    .key;
            auto found =
                std::find_if(list.begin(), list.end(), [&](const Slide& s) { return s.key == current; });
            start = found == list.end() ? 0 : std::int64_t(found - list.begin());
            *shared.origin += double(g) * shared.timeline.interval;
        }
        shared.slides = std::move(list);
        shared.generation += 1;
        shared.cache.reset();
        shared.timeline = SlideshowTimeline(settings, std::int64_t(shared.slides.size()), seed, start);
    }

    std::optional<Image> decode(const Slide& slide) {
        // Only successful resolutions are remembered; a failed one is tried again when the slide
        // is next decoded.
        auto found = resolved.find(slide.key);
        std::optional<std::filesystem::path> url;
        if (found != resolved.end())
            url = found->second;
        else if ((url = resolveRef(slide.ref)))
            resolved[slide.key] = *url;
        if (!url) return std::nullopt;
        return SlideDecoder::fit(*url, size);
    }

    // Must run on the queue, which owns the listing state and resolved paths. It works on copies,
    // so the mutex is not held while decoding and render threads are not kept waiting.
    void tick() {
        relistIfDue();
        std::vector<Slide> slides;
        SlideshowTimeline timeline;
        double e = 0;
        {
            std::lock_guard lock(mutex);
            slides = shared.slides;
            timeline = shared.timeline;
            e = shared.elapsed();
            if (slides.empty()) {
                shared.textures.clear();
                return;
            }
        }
        std::int64_t step = timeline.step(e);
        std::vector<std::string> wanted;
        auto want = [&](std::int64_t index) {
            const std::string& key = slides[std::size_t(clampedIndex(timeline, index))].key;
            if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) wanted.push_back(key);
        };
        // The current slide must come first: it is decoded first, and wanted.front() relies on it.
        // With two looping slides, next and previous are the same key and are held once.
        want(timeline.indexForStep(step));
        if (auto next = timeline.nextIndex(e)) want(*next);
        if (step >= 1) want(timeline.indexForStep(step - 1));
        const std::string current = wanted.front();
        {
            std::lock_guard lock(mutex);
            std::optional<std::string> keep;
            // Until the current picture is decoded, image falls back on the last one shown, so
            // that texture is spared here. The erase after storing the current picture drops it.
            if (!shared.textures.contains(current)) keep = shared.shown;
            std::erase_if(shared.textures, [&](const auto& entry) {
                return std::find(wanted.begin(), wanted.end(), entry.first) == wanted.end() &&
                       entry.first != keep;
            });
        }
        for (const std::string& key : wanted) {
            {
                std::lock_guard lock(mutex);
                if (shared.textures.contains(key)) continue;
            }
            auto slide =
                std::find_if(slides.begin(), slides.end(), [&](const Slide& s) { return s.key == key; });
            auto picture = decode(*slide);
            // A failed picture leaves no texture, so the next tick that wants it tries again.
            if (!picture) continue;
            std::lock_guard lock(mutex);
            bool listed = std::any_of(shared.slides.begin(), shared.slides.end(),
                                      [&](const Slide& s) { return s.key == key; });
            if (!listed) continue;
            shared.textures[key] = *picture;
            if (key == current)
                std::erase_if(shared.textures, [&](const auto& entry) {
                    return std::find(wanted.begin(), wanted.end(), entry.first) == wanted.end();
                });
        }
    }
};

// Given files are listed at once, while a folder show stays empty until the first tick. The shared
// record is filled without the lock because nothing is queued before start().
SlideshowSource::SlideshowSource(const Uuid& id, SlideshowSettings settings, std::uint64_t seed,
                                 FileResolver resolve)
    : core_(std::make_shared<Core>()) {
    core_->id = id;
    core_->settings = std::move(settings);
    core_->seed = seed;
    core_->resolve = std::move(resolve);
    core_->size = Size{clampSide(core_->settings.width), clampSide(core_->settings.height)};
    core_->box = Rect(0, 0, core_->size.width, core_->size.height);
    core_->clear = Image::constant(Color::clear()).croppedTo(core_->box);
    for (const FileRef& file : core_->settings.files)
        core_->shared.slides.push_back({file.path, file});
    core_->shared.timeline =
        SlideshowTimeline(core_->settings, std::int64_t(core_->shared.slides.size()), seed, 0);
    start();
}

SlideshowSource::~SlideshowSource() {
    // The queue's thread is joined with the core; the timer goes first so no tick outlives it.
    core_->queue.sync([core = core_.get()] { core->timer.cancel(); });
}

Uuid SlideshowSource::id() const {
    return core_->id;
}

Size SlideshowSource::nativeSize() const {
    return core_->size;
}

const SlideshowSettings& SlideshowSource::settings() const {
    return core_->settings;
}

std::uint64_t SlideshowSource::seed() const {
    return core_->seed;
}

std::vector<SlideshowSource::Slide> SlideshowSource::slides() const {
    std::lock_guard lock(core_->mutex);
    return core_->shared.slides;
}

void SlideshowSource::start() {
    // If the source is gone by the time the block runs, the lock fails and nothing happens.
    std::weak_ptr<Core> weak = core_;
    core_->queue.async([weak] {
        if (auto self = weak.lock()) self->startTimer();
    });
}

void SlideshowSource::stop() {
    std::weak_ptr<Core> weak = core_;
    core_->queue.async([weak] {
        if (auto self = weak.lock()) self->stopOnQueue();
    });
}

void SlideshowSource::preloadNow() {
    // Blocks until the tick is done, decoding included, so the raw pointer stays valid throughout.
    core_->queue.sync([core = core_.get()] { core->tick(); });
}

std::vector<SlideshowSource::Slide> SlideshowSource::listFolder(const std::filesystem::path& folder) {
    std::vector<Slide> slides;
    std::error_code error;
    // A folder that cannot be opened gives an empty list; an error midway ends the loop with the
    // entries read so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::string extension = it->path().extension().string();
        // Compared without the dot and in lower case, so Photo.JPG matches jpg. The lambda takes
        // unsigned char because tolower is undefined for negative values other than EOF.
        if (!extension.empty()) extension.erase(0, 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (std::find(imageExtensions.begin(), imageExtensions.end(), extension) == imageExtensions.end())
            continue;
        slides.push_back({it->path().string(), FileRef{it->path().string(), std::nullopt}});
    }
    std::sort(slides.begin(), slides.end(), [](const Slide& a, const Slide& b) {
        return localizedStandardCompare(std::filesystem::path(a.key).filename().string(),
                                        std::filesystem::path(b.key).filename().string()) < 0;
    });
    return slides;
}

// Render threads: short locks to copy the shared record and note what is shown; no decoding, no
// file access, no waits.
std::optional<Image> SlideshowSource::image(const SourceTime& time) const {
    double t = time.secondsSinceOrigin();
    Shared copy;
    {
        std::lock_guard lock(core_->mutex);
        auto& s = core_->shared;
        // The first frame asked for starts the show. lastSeen only moves forward, so a request for
        // an earlier time does not turn preloading back.
        if (!s.origin) s.origin = t;
        if (!s.lastSeen || t > *s.lastSeen) s.lastSeen = t;
        copy.slides = s.slides;
        copy.timeline = s.timeline;
        copy.generation = s.generation;
        copy.origin = s.origin;
        copy.cache = s.cache;
        copy.shown = s.shown;
        copy.textures = s.textures;
    }
    if (copy.slides.empty()) return std::nullopt;
    const SlideshowTimeline& timeline = copy.timeline;
    double e = t - *copy.origin;
    std::int64_t step = timeline.step(e);
    std::string current;
    std::optional<std::string> previous;
    if (copy.cache && copy.cache->generation == copy.generation && copy.cache->step == step) {
        current = copy.cache->current;
        previous = copy.cache->previous;
    } else {
        current = copy.slides[std::size_t(clampedIndex(timeline, timeline.indexForStep(step)))].key;
        if (step > 0)
            previous = copy.slides[std::size_t(clampedIndex(timeline, timeline.indexForStep(step - 1)))].key;
        std::lock_guard lock(core_->mutex);
        // The list may have changed since the copy was made; keys from an older generation must
        // not replace a newer entry.
        if (core_->shared.generation == copy.generation)
            core_->shared.cache = StepKeys{copy.generation, step, current, previous};
    }
    const Image& clear = core_->clear;
    auto texture = copy.textures.find(current);
    if (texture == copy.textures.end()) {
        if (copy.shown) {
            auto shown = copy.textures.find(*copy.shown);
            if (shown != copy.textures.end())
                return shown->second.compositedOver(clear).croppedTo(core_->box);
        }
        return clear;
    }
    Image img = texture->second;
    if (copy.shown != current) {
        std::lock_guard lock(core_->mutex);
        core_->shared.shown = current;
    }
    double p = timeline.progress(e);
    auto prev = previous ? copy.textures.find(*previous) : copy.textures.end();
    // With no previous texture ready, or the same picture on both sides, the change is a plain
    // cut.
    if (p < 1 && previous && *previous != current && prev != copy.textures.end()) {
        p = std::max(p, 0.0);
        // Eases both ends of the move: p = 0.25 gives q = 0.15625, which in a box 1920 wide puts
        // the old picture at -300 and the new one at 1620.
        double q = p * p * (3 - 2 * p);
        if (core_->settings.transition == SlideTransition::fade) {
            // Laid over the clear box first, both pictures cover the same area even when their
            // shapes differ. If the filter gives nothing, the new picture is shown unmixed.
            Image from = prev->second.compositedOver(clear);
            Image to = img.compositedOver(clear);
            auto mixed = applyFilter("CIDissolveTransition",
                                     {{"inputImage", from}, {"inputTargetImage", to}, {"inputTime", q}});
            return (mixed ? *mixed : img).croppedTo(core_->box);
        }
        if (core_->settings.transition == SlideTransition::slide) {
            double w = core_->box.width();
            Image out = prev->second.transformedBy(AffineTransform::translation(std::round(-w * q), 0));
            Image in = img.transformedBy(AffineTransform::translation(std::round((1 - q) * w), 0));
            return in.compositedOver(out).compositedOver(clear).croppedTo(core_->box);
        }
    }
    return img.compositedOver(clear).croppedTo(core_->box);
}

} // namespace divezuz
