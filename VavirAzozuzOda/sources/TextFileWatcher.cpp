/*
 * Polls one text file and hands its decoded contents to a callback when they differ from the last
 * report. The timer drives tick(), which calls poll(); poll() settles the path, readIfChanged()
 * compares stat data before reading, and report() drops a value equal to the last one. The cached
 * path, stamp and last report are kept between polls without a lock, so calls have to stay on one
 * queue. readNow() takes the same route but returns the text, so a change it picks up is not sent
 * to the callback by a later tick.
 */
#include "VavirAzozuzOda/sources/TextFileWatcher.h"

#include "platform/foundation/RegularFile.h"

#include <sys/stat.h>

namespace divezuz {
namespace {

/// Appends `code` as UTF-8.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

/// Decodes leniently: every invalid sequence becomes U+FFFD.
std::u32string decodeUtf8(const std::string& bytes) {
    std::u32string out;
    std::size_t i = 0, n = bytes.size();
    auto at = [&](std::size_t k) { return std::uint8_t(bytes[k]); };
    while (i < n) {
        std::uint8_t b = at(i);
        // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
        // byte such as 0x80 matches no case and gives 0.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 1) {
            out += char32_t(b);
            ++i;
            continue;
        }
        if (length == 0) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t code = b & (0x7F >> length);
        std::size_t k = 1;
        for (; k < std::size_t(length) && i + k < n && (at(i + k) & 0xC0) == 0x80; ++k)
            code = (code << 6) | (at(i + k) & 0x3F);
        bool complete = k == std::size_t(length);
        bool overlong =
            (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (!complete || overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += U'\uFFFD';
            // A broken sequence skips only the bytes that belonged to it, so E2 82 41 becomes one
            // U+FFFD followed by "A".
            i += complete ? std::size_t(length) : std::max<std::size_t>(k, 1);
            continue;
        }
        out += code;
        i += std::size_t(length);
    }
    return out;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

} // namespace

TextFileWatcher::TextFileWatcher(std::shared_ptr<SerialQueue> queue, FileRef ref, FileResolver resolve,
                                 std::chrono::nanoseconds interval, std::size_t limit, OnChange onChange)
    : queue_(std::move(queue)), ref_(std::move(ref)), resolve_(std::move(resolve)), interval_(interval),
      limit_(limit), onChange_(std::move(onChange)) {}

void TextFileWatcher::start() {
    if (timer_.isActive()) return;
    // The watcher owns the timer, so a strong capture would form a cycle and keep both alive.
    std::weak_ptr<TextFileWatcher> weak = weak_from_this();
    timer_ = RepeatingTimer(*queue_, interval_, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void TextFileWatcher::stop() {
    timer_.cancel();
}

std::optional<std::string> TextFileWatcher::readNow() {
    poll();
    return reported_ ? *reported_ : std::nullopt;
}

TextFileWatcher::Change TextFileWatcher::poll() {
    // The resolver runs only while no path is cached; a failed stat clears the cache, so the next
    // poll resolves again.
    if (!url_ && resolve_) url_ = resolve_(ref_);
    if (!url_ && !resolve_ && !ref_.path.empty()) url_ = std::filesystem::path(ref_.path);
    if (!url_) return report(std::nullopt);
    return readIfChanged(*url_);
}

void TextFileWatcher::tick() {
    // A lost file arrives as a set change holding no text, so the callback still runs for it.
    if (auto change = poll(); change && onChange_) onChange_(*change);
}

TextFileWatcher::Change TextFileWatcher::readIfChanged(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        url_.reset();
        // Without this, a file that came back with its old time and size would match the stamp and
        // stay reported as lost.
        stamp_.reset();
        return report(std::nullopt);
    }
    Stamp stamp{std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                std::int64_t(info.st_size)};
    if (stamp_ == stamp && reported_) return std::nullopt;
    stamp_ = stamp;
    return report(readText(path, limit_));
}

TextFileWatcher::Change TextFileWatcher::report(const std::optional<std::string>& value) {
    // The outer optional separates "nothing reported yet" from "no text", so a file missing at the
    // first poll is reported once.
    if (reported_ && *reported_ == value) return std::nullopt;
    reported_ = value;
    return Change(value);
}

std::optional<std::string> TextFileWatcher::readText(const std::filesystem::path& path, std::size_t limit) {
    // A document may name a device or FIFO: only regular files are opened, and never more than
    // limit + 1 bytes are read whatever the file's size.
    auto file = RegularFile::open(path, UINT64_MAX);
    if (!file) return std::nullopt;
    auto read = file->read(limit + 1);
    if (!read) return std::nullopt;
    std::string bytes = std::move(*read);
    if (bytes.size() > limit) {
        // Backs up from the first dropped byte to a character start: with limit 4, "abc" plus a
        // two-byte character is cut to "abc".
        std::size_t cut = limit;
        while (cut > 0 && (std::uint8_t(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    std::u32string text = decodeUtf8(bytes);
    if (!text.empty() && text.front() == U'\uFEFF') text.erase(0, 1);
    while (!text.empty() && isLineBreak(text.back()))
        text.pop_back();
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        appendUtf8(out, c);
    return out;
}

} // namespace divezuz
