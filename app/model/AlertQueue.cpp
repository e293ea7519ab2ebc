/*
 * Keeps one current alert and a row of waiting ones, and drops a text already in either. Lines
 * gather in the newest alert until it is shown or dismissed, or another text is queued after it.
 */
#include "app/model/AlertQueue.h"

#include <algorithm>

namespace divezuz {

bool AlertQueue::raise(std::string text) {
    ++raisedCount_;
    latest_ = text;
    if (current_ == text || std::ranges::find(waiting_, text) != waiting_.end()) return false;
    lastTakesLines_ = false;
    if (current_) {
        waiting_.push_back(std::move(text));
        return false;
    }
    current_ = std::move(text);
    return true;
}

bool AlertQueue::addLine(const std::string& line) {
    if (lastTakesLines_) {
        ++raisedCount_;
        latest_ = line;
        (waiting_.empty() ? *current_ : waiting_.back()) += "\n" + line;
        return waiting_.empty();
    }
    const std::size_t waitingBefore = waiting_.size();
    const bool becameCurrent = raise(line);
    // A repeated line queues nothing: with "A" current, adding "A" again leaves the flag false.
    lastTakesLines_ = becameCurrent || waiting_.size() != waitingBefore;
    return becameCurrent;
}

void AlertQueue::shown() {
    if (waiting_.empty()) lastTakesLines_ = false;
}

bool AlertQueue::dismiss() {
    if (!current_) return false;
    current_.reset();
    if (waiting_.empty()) {
        lastTakesLines_ = false;
        return true;
    }
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    return true;
}

} // namespace divezuz
