/*
 * Merges the samples of several lanes into one movie file and finishes it, with helpers that
 * prepare audio packets and recognise ProRes. The feeder holds one pending sample per lane and
 * repeatedly appends the one that decodes first, then pulls that lane's next. The writer must
 * already have been started, or nothing is appended.
 */
#include "VavirAzozuzOda/recording/PassthroughFeeder.h"

#include <algorithm>
#include <array>

namespace divezuz {

MovieFileWriter::Status PassthroughFeeder::run(MovieFileWriter& writer, std::vector<Lane> lanes,
                                               const std::string&, std::optional<MediaTime> endTime) {
    // libavformat writes synchronously and is always ready for the next sample, so the lanes need no
    // queues of their own: one loop takes the sample that decodes first, which also keeps the file
    // interleaved.
    (void)endTime;
    struct Head {
        std::optional<MediaSample> sample;
        bool done = false;
    };
    std::vector<Head> heads(lanes.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        heads[i].sample = lanes[i].next();
        heads[i].done = !heads[i].sample;
    }
    while (writer.status() == MovieFileWriter::Status::writing) {
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (heads[i].done) continue;
            // On equal times the lower lane goes first.
            if (!first || heads[i].sample->decodeTime() < heads[*first].sample->decodeTime()) first = i;
        }
        if (!first) break;
        auto& head = heads[*first];
        // Empty samples are skipped without being written. A refused sample ends its lane while
        // the others go on; if the writer failed, the loop condition ends them all.
        if (head.sample->size > 0 && !writer.append(lanes[*first].input, *head.sample)) {
            head.done = true;
            continue;
        }
        head.sample = lanes[*first].next();
        head.done = !head.sample;
    }
    if (writer.status() == MovieFileWriter::Status::writing) writer.finishWriting();
    return writer.status();
}

// The code is compared with its first letter in the highest byte: "apcn" is 0x6170636E.
bool isProResSubtype(std::uint32_t fourCC) {
    constexpr auto code = [](const char(&s)[5]) {
        return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
               (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
    };
    static constexpr std::array<std::uint32_t, 8> codes = {code("apcn"), code("apch"), code("apcs"),
                                                           code("apco"), code("ap4h"), code("ap4x"),
                                                           code("aprn"), code("aprh")};
    return std::find(codes.begin(), codes.end(), fourCC) != codes.end();
}

bool needsQuickTime(const VideoFormat& format) {
    return format.codec == VideoCodec::prores422;
}

MediaSample makeAudioSample(const std::shared_ptr<const EncodedPacket>& packet, MediaTime pts,
                            MediaTime duration, std::optional<MediaTime> trim) {
    MediaSample s;
    // Shares ownership of the packet, so the data pointer stays valid as long as the sample lives.
    s.owner = packet;
    s.data = packet->data.data();
    s.size = packet->data.size();
    s.pts = pts;
    s.dts = MediaTime::invalid();
    s.duration = duration;
    s.isKeyframe = true;
    if (trim && *trim > MediaTime::zero()) s.trimAtStart = minimum(*trim, duration);
    return s;
}

AudioStartTrim audioStartTrim(const EncodedPacket& packet, MediaTime start) {
    if (packet.pts >= start) return {};
    // Packets shortly before the start are kept but silenced, since an AAC decoder needs earlier
    // packets to settle. At 48 kHz a packet of 1024 samples lasts 21.3 ms and the priming 44 ms.
    // One starting 70 ms early ends 48.7 ms before the start and is dropped; one starting 50 ms
    // early is kept and trimmed by its full 21.3 ms.
    const auto priming =
        MediaTime::makeWithSeconds(packet.duration.seconds() * 2112.0 / 1024.0, 1'000'000'000);
    if (packet.pts + packet.duration <= start - priming)
        return {AudioStartTrim::Kind::drop, MediaTime::zero()};
    return {AudioStartTrim::Kind::trim, minimum(start - packet.pts, packet.duration)};
}

} // namespace divezuz
