/*
 * Opens a media file with libavformat, picks its audio and video streams, and feeds their packets
 * unchanged to a MovieFileWriter. One Demuxer reads the input once and is shared by one lane per
 * kept track; PassthroughFeeder pulls from those lanes until they run dry. A lane can signal only
 * that it has no more samples, so read errors and packet counts are kept in the Demuxer and
 * checked after the run. Failures after the writer is created remove the output before returning
 * the error.
 */
#include "VavirAzozuzOda/recording/Remuxer.h"

#include "VavirAzozuzOda/recording/MovieFileWriter.h"
#include "VavirAzozuzOda/recording/PassthroughFeeder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <memory>
#include <vector>

namespace divezuz {

std::string RemuxError::description() const {
    switch (kind) {
    case Kind::cannotRead:
        return "Cannot read the recording: " + detail;
    case Kind::cannotWrite:
        return "Cannot write the remuxed file: " + detail;
    case Kind::failed:
        return "Remux failed: " + detail;
    case Kind::noTracks:
        return "The file has no audio or video tracks";
    }
    return detail;
}

namespace {

// av_strerror fills the buffer with a generic text even for codes it does not know, so the result
// is usable for any code.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser {
    // avformat_close_input wants the address of a pointer so it can null it; here that is the
    // by-value parameter, and the unique_ptr drops its own copy.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

std::string lowercase(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

MediaTime timeOf(std::int64_t ts, AVRational base) {
    // Rational time bases carry over exactly when their numerator is 1, which is what files use.
    if (base.num == 1) return MediaTime::make(ts, base.den);
    // Other bases are rounded to nanoseconds: ts 30 in base 1001/30000 is 1.001 s and becomes
    // 1,001,000,000.
    return MediaTime::make(av_rescale_q(ts, base, AVRational{1, 1'000'000'000}), 1'000'000'000);
}

/// Reads packets in file order and hands out each input's in turn, so that lanes stay in decode order
/// while the file is read once.
struct Demuxer {
    AVFormatContext* context;
    std::vector<std::vector<MediaSample>> pending;
    bool ended = false;
    int readError = 0;
    std::int64_t totalPackets = 0;
    std::vector<std::int64_t> counts;

    // Returns the next sample of one stream, reading the file onward until that stream has one.
    // Packets of other streams met on the way are parked in their own queues, so a later call for
    // those streams may not touch the file at all. An empty result means the file ended or a read
    // failed; readError tells the two apart.
    std::optional<MediaSample> next(int stream) {
        auto& queue = pending[static_cast<std::size_t>(stream)];
        while (queue.empty() && !ended) {
            std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
            const int r = av_read_frame(context, packet.get());
            if (r < 0) {
                ended = true;
                if (r != AVERROR_EOF) readError = r;
                break;
            }
            const auto index = static_cast<std::size_t>(packet->stream_index);
            // The queues were sized when the file was opened, so a stream that first shows up
            // during reading has no slot and is skipped.
            if (index >= pending.size()) continue;
            AVStream* st = context->streams[index];
            ++totalPackets;
            ++counts[index];
            MediaSample s;
            // The sample points into the packet's buffer without copying it; owner keeps that
            // packet alive until the last copy of the sample is gone.
            s.owner = packet;
            s.data = packet->data;
            s.size = static_cast<std::size_t>(packet->size);
            const auto pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            s.pts = timeOf(pts, st->time_base);
            // A missing decode time is passed on as invalid, while a missing presentation time
            // falls back to the decode time above.
            s.dts = packet->dts != AV_NOPTS_VALUE ? timeOf(packet->dts, st->time_base) : MediaTime::invalid();
            s.duration = timeOf(packet->duration, st->time_base);
            s.isKeyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            pending[index].push_back(std::move(s));
        }
        if (queue.empty()) return std::nullopt;
        auto s = std::move(queue.front());
        queue.erase(queue.begin());
        return s;
    }
};

} // namespace

std::expected<std::filesystem::path, RemuxError> Remuxer::remux(const std::filesystem::path& input,
                                                                const std::filesystem::path& requested) {
    AVFormatContext* raw = nullptr;
    if (int r = avformat_open_input(&raw, input.c_str(), nullptr, nullptr); r < 0)
        return std::unexpected(RemuxError::cannotRead(avError(r)));
    // Ownership starts after the open succeeded, because avformat_open_input leaves nothing to
    // close when it fails.
    std::unique_ptr<AVFormatContext, InputCloser> in(raw);
    if (int r = avformat_find_stream_info(in.get(), nullptr); r < 0)
        return std::unexpected(RemuxError::cannotRead(avError(r)));

    std::vector<int> kept;
    bool proRes = false;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const auto* par = in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // Cover art appears as a video stream holding a still picture; without this test it would
        // be copied as a video track.
        if (in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        kept.push_back(static_cast<int>(i));
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_PRORES) proRes = true;
    }
    if (kept.empty()) return std::unexpected(RemuxError::noTracks());

    auto output = requested;
    RecordingContainer container = RecordingContainer::mp4;
    // The extension decides the container regardless of case, so "a.MOV" gives QuickTime. Other
    // names get MP4, except that ProRes turns "a.mp4" into "a.mov".
    if (lowercase(output.extension().string()) == ".mov") {
        container = RecordingContainer::mov;
    } else if (proRes) {
        container = RecordingContainer::mov;
        output.replace_extension("mov");
    }
    std::error_code ec;
    const auto same =
        std::filesystem::weakly_canonical(output, ec) == std::filesystem::weakly_canonical(input, ec);
    // Must come before the removal below, which would otherwise delete the input. The path
    // comparison works when the output does not exist yet; equivalent also catches two names for
    // one file, such as hard links. Both use the name after any extension change.
    if (same || std::filesystem::equivalent(output, input, ec))
        return std::unexpected(RemuxError::cannotWrite("output equals input"));
    std::filesystem::remove(output, ec);

    MovieFileWriter::Options options;
    options.fastStart = true;
    auto created = MovieFileWriter::create(output, container, options);
    if (!created) return std::unexpected(RemuxError::cannotWrite(created.error()));
    auto& writer = **created;
    auto demuxer = std::make_shared<Demuxer>();
    // A borrowed pointer: `in` has to outlive each call to next, and it does because it is
    // declared earlier and closed at the end of this function.
    demuxer->context = in.get();
    // Sized for all streams, not just the kept ones, because next and the counts are indexed by
    // the file's own stream numbers.
    demuxer->pending.resize(in->nb_streams);
    demuxer->counts.resize(in->nb_streams);
    std::vector<PassthroughFeeder::Lane> lanes;
    for (int index : kept) {
        auto added = writer.addCopyOf(*in->streams[index]);
        if (!added) {
            std::filesystem::remove(output, ec);
            return std::unexpected(RemuxError::cannotWrite(
                fmt::format("{} cannot carry track {}", container == RecordingContainer::mov ? "MOV" : "MP4",
                            in->streams[index]->id ? in->streams[index]->id : index + 1)));
        }
        lanes.push_back({*added, [demuxer, index] { return demuxer->next(index); }});
    }
    if (!writer.startWriting()) {
        std::filesystem::remove(output, ec);
        return std::unexpected(
            RemuxError::cannotWrite(writer.error().empty() ? "startWriting failed" : writer.error()));
    }
    const auto status = PassthroughFeeder::run(writer, std::move(lanes), "remux");
    // A copy that ends early is not a shorter success: the user would lose the rest without knowing.
    if (demuxer->readError != 0) {
        std::filesystem::remove(output, ec);
        return std::unexpected(RemuxError::cannotRead(
            fmt::format("{} after {} packets", avError(demuxer->readError), demuxer->totalPackets)));
    }
    // An index that promises more samples than the file gave means the data was cut off.
    for (int index : kept) {
        // Zero means the container gives no count, and the check is skipped. With 300 promised and
        // 280 read, the remux fails instead of returning a short file.
        const auto promised = in->streams[index]->nb_frames;
        const auto read = demuxer->counts[static_cast<std::size_t>(index)];
        if (promised > 0 && read < promised) {
            std::filesystem::remove(output, ec);
            return std::unexpected(RemuxError::cannotRead(
                fmt::format("track {} ended after {} of {} samples", index + 1, read, promised)));
        }
    }
    if (status != MovieFileWriter::Status::completed) {
        std::filesystem::remove(output, ec);
        return std::unexpected(RemuxError::failed(
            writer.error().empty() ? "writer status " + std::string(toString(status)) : writer.error()));
    }
    // May differ from the requested path when ProRes changed the extension, so callers should use
    // this one.
    return output;
}

} // namespace divezuz
