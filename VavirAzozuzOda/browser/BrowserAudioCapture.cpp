/*
 * Page messages pass size checks in receive, then cross to a serial queue, where handle separates
 * status texts from audio batches. A batch is validated, decoded into floats_ and scheduled by its
 * stream into the ring of one slot. render works on another thread and reaches the rings only
 * through sources_ and published_, without locks. Slots are added but not removed, which keeps
 * those pointers valid while streams come and go. The counters in stats_ are shared between
 * threads under statsMutex_.
 */
#include "VavirAzozuzOda/browser/BrowserAudioCapture.h"

#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/Bytes.h"
#include "platform/hostclock/HostClock.h"

#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace divezuz {

namespace {

const VTLog& browserAudioCaptureLog() {
    static const VTLog instance("BrowserAudio");
    return instance;
}

/// Page frame indices beyond this lose their last digit in the page's own numbers and would
/// overflow the stamps made from them.
constexpr std::int64_t kMaxIndex = std::int64_t(1) << 53;

/// A decimal with an optional sign; nothing else.
bool parseDecimal(std::string_view text, std::int64_t& value) {
    // The sign is taken off by hand because from_chars accepts no plus. The rest is read as
    // unsigned, so a second sign as in "+-5" fails.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    // Capping the magnitude at the signed maximum keeps the negation below from overflowing; the
    // one lowest int64 value is refused along with the rest.
    if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
    value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    return true;
}

// The oldest entry goes from the front, which shifts the others; that is cheap only because the
// bounds passed here are 8 and 16.
template <typename T> void keepRecent(std::vector<T>& list, T value, std::size_t bound) {
    list.push_back(std::move(value));
    if (list.size() > bound) list.erase(list.begin());
}

std::string cut(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Whole UTF-8 characters only.
    std::size_t end = limit;
    // text[end] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's lead byte: with limit 300 and a three-byte character at 299 to 301, end
    // becomes 299 and the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

/// Scheme, host and port: overlay addresses carry tokens in their paths and queries.
std::string originOf(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    // An address that does not parse is replaced by fixed text, so its raw form does not reach the
    // log line built from this result.
    if (!parsed || !parsed->has_scheme()) return "(unreadable address)";
    std::string origin = std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host());
    if (parsed->has_port()) origin += ":" + std::string(parsed->port());
    return origin;
}

} // namespace

// Both 8192-float buffers hold 4096 stereo frames, the chunk size render uses for mixScratch_.
// floats_ fits the largest batch handleBatch accepts.
BrowserAudioCapture::BrowserAudioCapture(double allowance)
    : allowance_(allowance), mixScratch_(std::make_unique<float[]>(8192)),
      floats_(std::make_unique<float[]>(2 * std::size_t(kMaxFrames))),
      zeros_(std::make_unique<float[]>(8192)) {}

BrowserAudioCapture::~BrowserAudioCapture() {
    queue_.shutdown();
}

void BrowserAudioCapture::setEnabled(bool enabled) {
    // handle reads this flag when a message runs, not when it arrives, so switching off also drops
    // batches already waiting on the queue.
    enabled_.store(enabled);
    LockGuard lock(statsMutex_);
    stats_.enabled = enabled;
}

void BrowserAudioCapture::receive(std::optional<std::string> text) {
    const std::uint64_t t0 = HostClock::now();
    if (text) receive(std::move(*text), HostClock::seconds(t0));
    // The time covers the checks and the hand-over to the queue, not the parsing. account turns
    // the running total into a rate.
    mainTicks_.fetch_add(HostClock::now() - t0);
}

void BrowserAudioCapture::receive(std::string text, double arrival) {
    // Any frame of the page can post, third parties' iframes included: what could swamp the
    // queue is dropped here, before it costs more than a glance.
    const std::size_t size = text.size();
    if (size > kMaxMessageBytes) {
        malformed("flood");
        return;
    }
    // The size is reserved first and taken back on refusal, so two callers at once cannot both
    // pass on the same remaining room.
    if (queuedBytes_.fetch_add(size) + size > kMaxQueuedBytes) {
        queuedBytes_.fetch_sub(size);
        malformed("flood");
        return;
    }
    queue_.async([this, text = std::move(text), arrival] {
        onQueue_.enter();
        // Released before handling, so the limit covers waiting text only and not the message
        // being worked on.
        queuedBytes_.fetch_sub(text.size());
        handle(text, arrival);
    });
}

void BrowserAudioCapture::flush() {
    // The queue is serial, so this empty task returns only after the tasks queued before it have
    // finished.
    queue_.sync([] {});
}

BrowserAudioStats BrowserAudioCapture::stats() const {
    LockGuard lock(statsMutex_);
    return stats_;
}

int BrowserAudioCapture::slotCount() {
    int count = 0;
    queue_.sync([&] {
        onQueue_.enter();
        count = int(slots_.size());
    });
    return count;
}

const BrowserAudioSlot& BrowserAudioCapture::slot(int i) {
    const BrowserAudioSlot* found = nullptr;
    queue_.sync([&] {
        onQueue_.enter();
        found = slots_.at(std::size_t(i)).get();
    });
    // The reference outlives the queue task because slots are held by pointer: growth of slots_
    // moves the pointers, not the slots.
    return *found;
}

// The pointer is good only until the stream ends or loses its slot to another one, both of which
// happen on the queue.
const BrowserAudioStream* BrowserAudioCapture::stream(const std::string& sid) {
    const BrowserAudioStream* found = nullptr;
    queue_.sync([&] {
        onQueue_.enter();
        auto it = streams_.find(sid);
        if (it != streams_.end()) found = it->second.get();
    });
    return found;
}

// Queue.
void BrowserAudioCapture::handle(const std::string& text, double arrival) {
    const std::uint64_t start = HostClock::now();
    std::string_view view(text);
    if (view.starts_with("S|"))
        handleStatus(view.substr(2));
    else if (enabled_.load())
        handleBatch(view, arrival);
    // Refused messages and batches dropped while off are timed too, as they also cost queue time.
    account(arrival, HostClock::now() - start);
}

// Called from the receiving thread as well as the queue. It takes statsMutex_ itself, so the
// caller must not hold it.
void BrowserAudioCapture::malformed(const std::string& reason) {
    LockGuard lock(statsMutex_);
    stats_.malformed += 1;
    keepRecent(stats_.errors, reason, 8);
}

void BrowserAudioCapture::handleStatus(std::string_view text) {
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // fails the same test as a wrong shape.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("k") || !json["k"].is_string()) {
        malformed("status");
        return;
    }
    const std::string kind = json["k"].get<std::string>();
    // A missing "d" becomes null, so the branches below need only check its type. An unknown kind
    // is ignored without being counted.
    const nlohmann::json data = json.contains("d") ? json["d"] : nlohmann::json();
    if (kind == "ctx") {
        if (data.is_object() && data.contains("m") && data["m"].is_string()) {
            LockGuard lock(statsMutex_);
            keepRecent(stats_.modes, data["m"].get<std::string>(), 16);
        }
    } else if (kind == "end") {
        if (data.is_string()) removeStream(data.get<std::string>());
    } else if (kind == "cross") {
        const std::string url = cut(data.is_string() ? data.get<std::string>() : "?", kTextLimit);
        browserAudioCaptureLog().info("browser audio: cross-origin media can't be captured (muted): " +
                                      originOf(url));
        LockGuard lock(statsMutex_);
        stats_.crossOriginMedia += 1;
        keepRecent(stats_.crossOriginURLs, url, 8);
    } else if (kind == "tts") {
        LockGuard lock(statsMutex_);
        stats_.speechBlocked += 1;
    } else if (kind == "err") {
        const std::string message = cut(data.is_string() ? data.get<std::string>() : "?", kTextLimit);
        browserAudioCaptureLog().error("browser audio script: " + message);
        LockGuard lock(statsMutex_);
        keepRecent(stats_.errors, message, 8);
    }
}

// The layout is sid|rate|index|frames|payload. For "a|48000|960|480|" the bars are at 1, 7, 11 and
// 15, and the payload starts at 16.
void BrowserAudioCapture::handleBatch(std::string_view text, double arrival) {
    std::array<std::size_t, 4> bars{};
    std::size_t from = 0;
    for (auto& bar : bars) {
        bar = text.find('|', from);
        if (bar == std::string_view::npos) {
            malformed("header");
            return;
        }
        from = bar + 1;
    }
    const std::string sid(text.substr(0, bars[0]));
    std::int64_t rate = 0, index = 0, frames = 0;
    // The bound on frames is also what keeps the decoding loop inside floats_ and the size
    // arithmetic below from overflowing.
    if (!parseDecimal(text.substr(bars[0] + 1, bars[1] - bars[0] - 1), rate) ||
        !parseDecimal(text.substr(bars[1] + 1, bars[2] - bars[1] - 1), index) ||
        !parseDecimal(text.substr(bars[2] + 1, bars[3] - bars[2] - 1), frames) || rate < 8000 ||
        rate > 384000 || frames < 1 || frames > kMaxFrames || index < 0 || index > kMaxIndex) {
        malformed("fields");
        return;
    }
    const std::string_view payload = text.substr(bars[3] + 1);
    // The text's length tells the decoded length: a wrong one is refused before decoding.
    if (payload.size() != (std::size_t(frames) * 4 + 2) / 3 * 4) {
        malformed("fields");
        return;
    }
    auto bytes = base64Decode(payload);
    // Padding makes the text length ambiguous by up to two bytes: 8 characters can decode to 4, 5
    // or 6 bytes, and only 4 is right for one frame.
    if (!bytes || bytes->size() != std::size_t(frames) * 4) {
        malformed("fields");
        return;
    }
    constexpr float scale = 1.0f / 32767.0f;
    for (std::size_t i = 0; i < std::size_t(frames) * 2; ++i) {
        // Samples are little-endian, low byte first: FF 7F is 32767 and becomes 1.0, while 00 80
        // is -32768 and lands just below -1.
        const auto sample =
            std::int16_t(std::uint16_t((*bytes)[2 * i]) | std::uint16_t((*bytes)[2 * i + 1] << 8));
        floats_[i] = float(sample) * scale;
    }

    BrowserAudioStream* stream = streamFor(sid, int(rate), arrival);
    // Null means either a known sid at another rate or no converter for a new one. The batch then
    // leaves the batch counters below untouched.
    if (!stream) return;
    const auto outcome = stream->schedule(index, int(frames), arrival, floats_.get());

    const double deviation = std::fabs(stream->slot().pcm->drift().deviationFrames);
    // Summed over all slots, including those without a stream, and stored as the new value of
    // resyncs rather than added to it.
    int drops = 0;
    for (const auto& slot : slots_)
        drops += slot->pcm->drops();
    LockGuard lock(statsMutex_);
    stats_.batches += 1;
    stats_.inputFrames += frames;
    stats_.pushedFrames += outcome.pushedFrames;
    stats_.segments += outcome.segments;
    stats_.reanchors += outcome.reanchors;
    stats_.gapFills += outcome.gapFills;
    if (outcome.late) stats_.lateBatches += 1;
    if (outcome.widened) stats_.widenings += 1;
    stats_.allowanceMs = stream->allowance() * 1000;
    if (!stats_.firstBatchHost) stats_.firstBatchHost = arrival;
    stats_.lastBatchHost = arrival;
    stats_.leadMs = outcome.leadMs;
    stats_.jitterMs = outcome.jitterMs;
    stats_.maxJitterMs = std::max(stats_.maxJitterMs, outcome.jitterMs);
    stats_.maxDeviationFrames = std::max(stats_.maxDeviationFrames, deviation);
    stats_.resyncs = drops;
}

BrowserAudioStream* BrowserAudioCapture::streamFor(const std::string& sid, int rate, double arrival) {
    if (auto found = streams_.find(sid); found != streams_.end())
        // A known stream at another rate: those batches are lost, its own go on.
        return found->second->rate() == rate ? found->second.get() : nullptr;
    std::unique_ptr<StreamResampler> resampler;
    // The converter is made before a slot is taken, so a rate that cannot be converted costs no
    // other stream its place.
    if (rate != AudioClock::rate) {
        resampler = StreamResampler::make(kMaxFrames, rate);
        if (!resampler) {
            malformed(fmt::format("no converter for {} Hz", rate));
            return nullptr;
        }
    }
    BrowserAudioSlot* slot = acquireSlot(arrival);
    // A slot taken over while in use still names its old stream. That stream must go before owner
    // is overwritten, since owner is the only key to it here, and before a second stream writes to
    // the same ring.
    if (slot->owner) streams_.erase(*slot->owner);
    slot->owner = sid;
    slot->lastUsed = arrival;
    auto stream = std::make_unique<BrowserAudioStream>(sid, rate, *slot, std::move(resampler), allowance_,
                                                       zeros_.get());
    auto* made = stream.get();
    streams_[sid] = std::move(stream);
    LockGuard lock(statsMutex_);
    stats_.streamsSeen += 1;
    stats_.activeStreams = int(streams_.size());
    if (std::find(stats_.rates.begin(), stats_.rates.end(), rate) == stats_.rates.end())
        stats_.rates.push_back(rate);
    return made;
}

// Preference runs from a slot without a stream and last used over a second ago, to a new slot, to
// the least recently used one once all eight exist. The last may still have an owner, which
// streamFor evicts.
BrowserAudioSlot* BrowserAudioCapture::acquireSlot(double arrival) {
    for (const auto& slot : slots_)
        if (!slot->owner && slot->lastUsed < arrival - 1.0) return slot.get();
    if (slots_.size() == kSlots) {
        auto oldest = std::min_element(slots_.begin(), slots_.end(), [](const auto& a, const auto& b) {
            return a->lastUsed < b->lastUsed;
        });
        return oldest->get();
    }
    slots_.push_back(std::make_unique<BrowserAudioSlot>());
    // The pointer must be in place before the count covers it. The store pairs with the acquire
    // loads in render and lateFrames; the other way round, they could follow a null entry.
    sources_[slots_.size() - 1] = slots_.back()->pcm.get();
    published_.store(int(slots_.size()));
    return slots_.back().get();
}

void BrowserAudioCapture::removeStream(const std::string& sid) {
    auto found = streams_.find(sid);
    if (found == streams_.end()) return;
    // The slot is reached through the stream, so it is released before the stream is erased. The
    // slot itself stays published, and render keeps looking at its ring.
    found->second->slot().owner.reset();
    streams_.erase(found);
    LockGuard lock(statsMutex_);
    stats_.activeStreams = int(streams_.size());
}

// Rates are refreshed by the first message at least one second after the window opened, then a new
// window starts. The very first message only opens one. Dividing by the real length evens out
// irregular arrivals: 30 ms of work in 1.5 s reports 20 ms per second.
void BrowserAudioCapture::account(double arrival, std::uint64_t queueTicks) {
    window_.queue += queueTicks;
    const std::uint64_t main = mainTicks_.load();
    if (window_.start == 0) {
        window_.start = arrival;
        window_.main = main;
        return;
    }
    const double dt = arrival - window_.start;
    if (dt < 1.0) return;
    double deviation = 0;
    for (const auto& slot : slots_)
        if (slot->owner) deviation = std::max(deviation, std::fabs(slot->pcm->drift().deviationFrames));
    {
        LockGuard lock(statsMutex_);
        // mainTicks_ is never reset, so the window's share is the difference from the total noted
        // at its start.
        stats_.mainMsPerSecond = HostClock::seconds(main - window_.main) * 1000 / dt;
        stats_.queueMsPerSecond = HostClock::seconds(window_.queue) * 1000 / dt;
        stats_.mainMsTotal = HostClock::seconds(main) * 1000;
        stats_.maxDeviationFrames = std::max(stats_.maxDeviationFrames, deviation);
    }
    window_ = {arrival, main, 0};
}

std::int64_t BrowserAudioCapture::lateFrames() const {
    std::int64_t total = 0;
    const int n = published_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        total += sources_[std::size_t(i)]->lateFrames();
    return total;
}

// Real-time: no lock, no allocation.
bool BrowserAudioCapture::render(int frames, const MediaTime& at, float* into) {
    if (!enabled_.load(std::memory_order_relaxed) || frames <= 0) return false;
    const int n = published_.load(std::memory_order_acquire);
    if (n <= 0) return false;
    const std::int64_t start = AudioClock::position(at);
    bool any = false, took = false;
    for (int i = 0; i < n; ++i) {
        PCMRingSource& source = *sources_[std::size_t(i)];
        // Every slot hears where the mix is, so that a batch landing behind it is known to be lost.
        source.played(start + frames);
        const AudioRing& ring = source.ring();
        const auto [from, to] = ring.range();
        // Both ranges are half-open, so a ring that ends exactly at start, or begins exactly at
        // start + frames, is skipped.
        if (!(start < to && from < start + frames)) continue;
        if (!any) {
            any = true;
            // The first overlapping ring is read straight into the output; later ones go through
            // the scratch buffer and are added. With one active stream nothing is summed.
            if (ring.read(into, frames, start) > 0) took = true;
            continue;
        }
        for (int g = 0; g < frames; g += 4096) {
            // Blocks longer than the scratch buffer are mixed in pieces: 10,000 frames go as 4096,
            // 4096 and 1808.
            const int chunk = std::min(frames - g, 4096);
            if (ring.read(mixScratch_.get(), chunk, start + g) <= 0) continue;
            took = true;
            float* out = into + 2 * std::size_t(g);
            for (int k = 0; k < 2 * chunk; ++k)
                out[k] += mixScratch_[std::size_t(k)];
        }
    }
    if (!any) {
        std::fill(into, into + 2 * std::size_t(frames), 0.0f);
        return false;
    }
    // An overlapping range is not enough for true: at least one read must have returned frames.
    return took;
}

} // namespace divezuz
