#pragma once
/// The statistics log of a scripted run: one compact JSON object per line, secrets masked.

#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/session/EncoderStats.h"
#include "platform/dispatch/SerialQueue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// `write` may come from any thread; appends run in call order on the queue "stats.recorder".
class StatsRecorder {
public:
    struct Line {
        double t = 0;
        std::string event;
        std::optional<std::vector<OutputStats>> outputs;
        std::optional<std::vector<EncoderStats>> encoders;
        std::optional<CompositorStats> compositor;
        std::optional<std::int64_t> mixerBlocks;
        std::optional<std::string> note;
        std::optional<std::vector<std::string>> files;
        /// Sound that came too late to be mixed and was left out, in frames at 48 kHz, since the start.
        std::optional<std::int64_t> soundLostFrames = std::nullopt;
    };

    /// Creates or empties the file; the system's reason when it cannot be opened for writing. Never
    /// waits: a FIFO that no program reads is refused (ENXIO), one that a program reads is written to.
    static std::expected<std::unique_ptr<StatsRecorder>, std::string> open(const std::string& path);
    /// Whether `open` can write there, asked before a run starts: the reason when not (a missing
    /// folder, a folder in the file's place, a FIFO that no program reads yet). Creates the file, empty,
    /// when there is none.
    static std::expected<void, std::string> checkWritable(const std::string& path);
    ~StatsRecorder();
    StatsRecorder(const StatsRecorder&) = delete;
    StatsRecorder& operator=(const StatsRecorder&) = delete;

    /// Returns at once. A line that cannot be written as JSON (a NaN anywhere) is dropped, as is
    /// every line after `close()`.
    void write(const Line& line);
    /// Waits until every line written before it is in the file, then closes it.
    void close();
    /// Why lines are missing from the file, from the first append that failed (a full disk); a reader
    /// of a pipe that went away is no failure, since it chose to read no more.
    std::optional<std::string> failure();
    /// The text `write` appends for a line (without its line feed); nothing when it cannot be written.
    static std::optional<std::string> render(const Line& line);

private:
    explicit StatsRecorder(int fd);

    SerialQueue queue_{"stats.recorder"};
    int fd_ = -1;                        ///< touched only on `queue_`
    std::optional<std::string> failure_; ///< touched only on `queue_`
};

} // namespace divezuz
