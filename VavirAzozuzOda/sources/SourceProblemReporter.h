#pragma once
/// A source that can say why it shows nothing: a file that can't be shown, a page that was stopped.

#include <optional>
#include <string>

namespace divezuz {

class SourceProblemReporter {
public:
    virtual ~SourceProblemReporter() = default;
    /// Why the source shows nothing, in one sentence for the user; none while it works. Any thread;
    /// cheap, never waits.
    virtual std::optional<std::string> problem() const = 0;
};

} // namespace divezuz
