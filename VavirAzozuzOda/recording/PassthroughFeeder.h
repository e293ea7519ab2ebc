#pragma once
/// What every path that writes compressed media into a file shares: the lane feeder, the ProRes rule,
/// and the audio retiming that keeps AAC priming out of what is heard.

#include "VavirAzozuzOda/encoding/EncodedPacket.h"
#include "VavirAzozuzOda/recording/MediaSample.h"
#include "VavirAzozuzOda/recording/MovieFileWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace divezuz {

namespace PassthroughFeeder {

struct Lane {
    int input = 0;
    /// The lane's next sample in decode order; nothing when the lane is done.
    std::function<std::optional<MediaSample>()> next;
};

/// Writes every lane into its input, merged by decode time, then finishes the writer. A lane ends
/// when it has no more samples or its sample is refused; after a refusal that failed the writer
/// every lane ends. Returns the writer's final status.
MovieFileWriter::Status run(MovieFileWriter& writer, std::vector<Lane> lanes, const std::string& label,
                            std::optional<MediaTime> endTime = std::nullopt);

} // namespace PassthroughFeeder

/// Whether a video format can only go into a QuickTime movie.
bool needsQuickTime(const VideoFormat& format);
/// The ProRes sample descriptions: 'apcn', 'apch', 'apcs', 'apco', 'ap4h', 'ap4x', 'aprn', 'aprh'.
bool isProResSubtype(std::uint32_t fourCC);

/// An AAC packet's sample at a new presentation time. A trim above 0 (at most the duration) marks how
/// much of its start is not heard; the file's edit list does the trimming.
MediaSample makeAudioSample(const std::shared_ptr<const EncodedPacket>& packet, MediaTime pts,
                            MediaTime duration, std::optional<MediaTime> trim = std::nullopt);

/// What to do with an audio packet relative to a file's start time.
struct AudioStartTrim {
    enum class Kind { useWhole, drop, trim };
    Kind kind = Kind::useWhole;
    MediaTime amount = MediaTime::zero(); ///< for `trim`
    bool operator==(const AudioStartTrim&) const = default;
};
/// Keeps the packets a decoder needs before `start` (those ending less than 2112/1024 packet durations
/// before it), trimmed to start at `start`.
AudioStartTrim audioStartTrim(const EncodedPacket& packet, MediaTime start);

} // namespace divezuz
