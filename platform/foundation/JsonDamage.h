#pragma once
/// What a lenient reading left out: while a `json::DamageRecord` is open on a thread, every member
/// that was there but could not be read (and so kept its default) and every list element that was
/// dropped is noted by its path, such as "encoding.landscape.bitrateKbps" or "scenes[0].items[2]".
/// A document that reads with damage must not be saved over without keeping the original.

#include <string>
#include <string_view>
#include <vector>

namespace divezuz::json {

class DamageRecord;

namespace detail {
inline thread_local DamageRecord* currentDamageRecord = nullptr;
} // namespace detail

class DamageRecord {
public:
    /// Opens the record on this thread; one opened inside it collects on its own until it closes.
    DamageRecord() : outer_(detail::currentDamageRecord) { detail::currentDamageRecord = this; }
    ~DamageRecord() { detail::currentDamageRecord = outer_; }
    DamageRecord(const DamageRecord&) = delete;
    DamageRecord& operator=(const DamageRecord&) = delete;

    bool empty() const { return damaged_.empty(); }
    const std::vector<std::string>& paths() const { return damaged_; }
    /// Notes the value being read at the current path (plus `element`, "[3]", when given) as left
    /// out; nothing without an open record.
    static void note(std::string_view element = {}) {
        DamageRecord* record = detail::currentDamageRecord;
        if (!record) return;
        std::string path;
        for (const auto& step : record->path_)
            append(path, step);
        if (!element.empty()) append(path, element);
        record->damaged_.push_back(std::move(path));
    }

    /// Names the member or element being read while it lives, for the paths of what it notes.
    class Within {
    public:
        explicit Within(std::string_view step) : record_(detail::currentDamageRecord) {
            if (record_) record_->path_.emplace_back(step);
        }
        ~Within() {
            if (record_) record_->path_.pop_back();
        }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;

    private:
        DamageRecord* record_;
    };

private:
    static void append(std::string& path, std::string_view step) {
        if (!path.empty() && !step.starts_with("[")) path += '.';
        path += step;
    }

    DamageRecord* outer_;
    std::vector<std::string> path_;
    std::vector<std::string> damaged_;
};

/// Paths joined for a log line: "a, b, c" (an empty path is the whole value).
inline std::string joinedPaths(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths)
        text += (text.empty() ? "" : ", ") + (path.empty() ? std::string("the whole value") : path);
    return text;
}

} // namespace divezuz::json
