#pragma once
/// The alerts the studio has to tell the user, in the order they were raised, each told once.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace divezuz {

/// The first alert is the one to show; the others wait until it is dismissed. Once shown, an alert no
/// longer changes, so nothing added later is lost behind a box the user has already read.
class AlertQueue {
public:
    /// The alert to show now.
    const std::optional<std::string>& current() const { return current_; }
    /// How many wait behind the current one.
    std::size_t waiting() const { return waiting_.size(); }
    /// How many alerts were raised so far, repeats included: a caller compares it before and after an
    /// action to learn whether the action raised one, which `latest` then reads.
    std::size_t raisedCount() const { return raisedCount_; }
    /// The text of the alert raised last, whether it is shown, waits or repeated one already there.
    const std::optional<std::string>& latest() const { return latest_; }

    /// Queues `text` unless the same text is shown or waiting already. True when it became current.
    bool raise(std::string text);
    /// Adds `line` to the last alert when that one is made of lines too and not yet shown (the problems
    /// found at start-up make one alert), or raises it on its own. True when the current alert changed.
    bool addLine(const std::string& line);
    /// The current alert is on screen.
    void shown();
    /// Lets go of the current alert; the next one waiting becomes current. True when there was one.
    bool dismiss();

private:
    std::optional<std::string> current_;
    std::deque<std::string> waiting_;
    std::size_t raisedCount_ = 0;
    std::optional<std::string> latest_;
    /// The last alert was made by `addLine` and is not on screen yet.
    bool lastTakesLines_ = false;
};

} // namespace divezuz
