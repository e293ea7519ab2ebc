/*
 * Muxes compressed samples into MP4 or MOV through libavformat, with the file access done by
 * callbacks on a descriptor held in Impl. The order of calls is fixed: create, add the inputs,
 * startWriting, append, finishWriting; each step checks the status and refuses to run out of turn.
 * Write errors surface twice, as a libavformat code and as the errno kept in Impl, and failWith
 * uses the latter to decide whether a fragmented file must be cut back.
 */
#include "VavirAzozuzOda/recording/MovieFileWriter.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace divezuz {

namespace {

// Guards writeFault, which all writers in the process share.
std::mutex faultLock;
MovieFileWriter::WriteFault writeFault;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Rounds to the nearest tick: 1/30 s becomes 3000 in a 1/90000 time base. PASS_MINMAX hands the
// extreme values through unscaled, as libav uses INT64_MIN for "no timestamp".
std::int64_t rescale(const MediaTime& t, AVRational to) {
    return av_rescale_q_rnd(t.value, AVRational{1, t.timescale}, to,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

} // namespace

struct MovieFileWriter::Impl {
    AVFormatContext* context = nullptr;
    int fd = -1;
    // The position of the next write and the furthest end reached. They differ once the muxer
    // seeks back to fill in a value it could not know earlier.
    std::int64_t offset = 0;
    std::int64_t size = 0;
    /// Where the fragment being written began: a failed write cuts the file back to here, so that the
    /// file ends with its last whole fragment.
    std::int64_t fragmentStart = 0;
    // The errno of the last failed write, 0 while none has failed. It is not cleared, so a failure
    // stays visible to later steps.
    int writeErrno = 0;
    std::filesystem::path path;

    // With custom I/O, avformat_free_context leaves pb alone, so it is released first. The buffer
    // is freed through pb because libavformat may have replaced the one allocated in create.
    // Nothing is flushed here: bytes still buffered in an unfinished writer are dropped.
    ~Impl() {
        if (context) {
            if (context->pb) {
                av_freep(&context->pb->buffer);
                avio_context_free(&context->pb);
            }
            avformat_free_context(context);
        }
        if (fd >= 0) ::close(fd);
    }

    int write(const std::uint8_t* data, int length) {
        {
            std::lock_guard lock(faultLock);
            if (writeFault && writeFault(path, offset, static_cast<std::size_t>(length))) {
                writeErrno = ENOSPC;
                return AVERROR(ENOSPC);
            }
        }
        // pwrite may take only part of the data, so the loop goes on from where it stopped. A
        // signal that interrupts it is no error.
        int done = 0;
        while (done < length) {
            const auto n = ::pwrite(fd, data + done, static_cast<std::size_t>(length - done), offset + done);
            if (n < 0) {
                if (errno == EINTR) continue;
                writeErrno = errno;
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        // Moves only after the whole block is written; after a failure the offset still names the
        // start of that block.
        offset += length;
        size = std::max(size, offset);
        return length;
    }

    static int writePacket(void* opaque, std::uint8_t* data, int length) {
        return static_cast<Impl*>(opaque)->write(data, length);
    }
    // libavformat labels the data it hands over. A sync or boundary point starts a new fragment,
    // so its offset is noted before the bytes are written; should that very write fail, the cut
    // falls right in front of it.
    static int writeTyped(void* opaque, std::uint8_t* data, int length, AVIODataMarkerType type,
                          std::int64_t) {
        auto* self = static_cast<Impl*>(opaque);
        if (type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT)
            self->fragmentStart = self->offset;
        return self->write(data, length);
    }
    // Only moves the bookkeeping, since pwrite is given its position explicitly. AVSEEK_SIZE asks
    // for the file size and must leave the offset where it is; AVSEEK_FORCE is a hint and is
    // masked out.
    static std::int64_t seek(void* opaque, std::int64_t position, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            self->offset = position;
            break;
        case SEEK_CUR:
            self->offset += position;
            break;
        case SEEK_END:
            self->offset = self->size + position;
            break;
        case AVSEEK_SIZE:
            return self->size;
        default:
            return AVERROR(EINVAL);
        }
        return self->offset;
    }
};

void MovieFileWriter::setWriteFaultForTesting(WriteFault fault) {
    std::lock_guard lock(faultLock);
    writeFault = std::move(fault);
}

MovieFileWriter::MovieFileWriter(std::filesystem::path path, RecordingContainer container, Options options)
    : path_(std::move(path)), container_(container), options_(options), impl_(std::make_unique<Impl>()) {}

MovieFileWriter::~MovieFileWriter() = default;

std::expected<std::unique_ptr<MovieFileWriter>, std::string>
MovieFileWriter::create(const std::filesystem::path& path, RecordingContainer container, Options options) {
    std::unique_ptr<MovieFileWriter> writer(new MovieFileWriter(path, container, options));
    auto& impl = *writer->impl_;
    impl.path = path;
    const char* format = container == RecordingContainer::mov ? "mov" : "mp4";
    // Comes before the open, which truncates: if the muxer cannot be set up, an existing file at
    // the path keeps its content.
    if (int r = avformat_alloc_output_context2(&impl.context, nullptr, format, path.c_str()); r < 0)
        return std::unexpected(avError(r));
    impl.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (impl.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    // The callbacks receive the address of Impl. It lives on the heap, so it stays the same when
    // the unique_ptr to the writer is moved.
    impl.context->pb =
        avio_alloc_context(buffer, bufferSize, 1, &impl, nullptr, &Impl::writePacket, &Impl::seek);
    if (!impl.context->pb) {
        av_free(buffer);
        return std::unexpected(std::string("out of memory"));
    }
    // Takes the place of writePacket for output, as only this callback learns where fragments
    // begin. Boundary points are reported only while ignore_boundary_point is 0.
    impl.context->pb->write_data_type = &Impl::writeTyped;
    impl.context->pb->ignore_boundary_point = 0;
    // Tells libavformat that pb belongs to the caller, so it neither opens nor closes it.
    impl.context->flags |= AVFMT_FLAG_CUSTOM_IO;
    return writer;
}

int MovieFileWriter::inputCount() const {
    return static_cast<int>(impl_->context->nb_streams);
}

std::optional<int> MovieFileWriter::addVideo(const VideoFormat& format) {
    // Streams must exist before the header is written, so inputs are accepted only until
    // startWriting. The returned stream index is the input number append expects.
    if (status_ != Status::unknown) return std::nullopt;
    if (format.codec == VideoCodec::prores422 && container_ != RecordingContainer::mov) return std::nullopt;
    AVStream* st = avformat_new_stream(impl_->context, nullptr);
    if (!st) return std::nullopt;
    auto* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = format.width;
    par->height = format.height;
    switch (format.codec) {
    case VideoCodec::h264:
        par->codec_id = AV_CODEC_ID_H264;
        break;
    case VideoCodec::hevc:
        par->codec_id = AV_CODEC_ID_HEVC;
        // The hvc1 tag says that the parameter sets are in the file's sample description rather
        // than in the samples; Apple's players expect it.
        par->codec_tag = MKTAG('h', 'v', 'c', '1');
        break;
    case VideoCodec::prores422:
        par->codec_id = AV_CODEC_ID_PRORES;
        par->codec_tag = MKTAG('a', 'p', 'c', 'n');
        break;
    }
    if (!format.configurationRecord.empty()) {
        // libav's parsers may read past the end of extradata, hence the zeroed padding. It is
        // allocated with av_mallocz because codecpar owns it and frees it with av_free.
        par->extradata = static_cast<std::uint8_t*>(
            av_mallocz(format.configurationRecord.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(par->extradata, format.configurationRecord.data(), format.configurationRecord.size());
        par->extradata_size = static_cast<int>(format.configurationRecord.size());
    }
    // A tick of 1/90000 s fits common frame rates exactly, such as 3750 ticks at 24 fps or 3000 at
    // 30. It is a request: the muxer may choose another base when it writes the header.
    st->time_base = AVRational{1, 90000};
    if (format.fps > 0) st->avg_frame_rate = av_d2q(format.fps, 100000);
    return st->index;
}

std::optional<int> MovieFileWriter::addAudio(const AudioFormat& format, const std::string& title) {
    if (status_ != Status::unknown) return std::nullopt;
    AVStream* st = avformat_new_stream(impl_->context, nullptr);
    if (!st) return std::nullopt;
    auto* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = format.sampleRate;
    av_channel_layout_default(&par->ch_layout, format.channels);
    // An AAC packet holds 1024 samples per channel.
    par->frame_size = 1024;
    par->bit_rate = static_cast<std::int64_t>(format.bitrateKbps) * 1000;
    const auto config = format.audioSpecificConfig();
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, config.data(), config.size());
    par->extradata_size = static_cast<int>(config.size());
    // One tick per audio sample keeps packet times exact. The fallback avoids a zero denominator.
    st->time_base = AVRational{1, format.sampleRate > 0 ? format.sampleRate : 48000};
    if (!title.empty()) av_dict_set(&st->metadata, "handler_name", title.c_str(), 0);
    return st->index;
}

std::optional<int> MovieFileWriter::addCopyOf(const AVStream& source) {
    if (status_ != Status::unknown) return std::nullopt;
    AVStream* st = avformat_new_stream(impl_->context, nullptr);
    if (!st) return std::nullopt;
    if (avcodec_parameters_copy(st->codecpar, source.codecpar) < 0) return std::nullopt;
    // A tag from the source container may be invalid in this one; 0 lets the muxer pick its own.
    // HEVC is set explicitly, as in addVideo.
    st->codecpar->codec_tag = 0;
    if (st->codecpar->codec_id == AV_CODEC_ID_HEVC) st->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    if (avformat_query_codec(impl_->context->oformat, st->codecpar->codec_id, 0 /* normal compliance */) != 1)
        return std::nullopt;
    st->time_base = source.time_base;
    st->disposition = source.disposition;
    av_dict_copy(&st->metadata, source.metadata, 0);
    // The muxer writes its own encoder names; a stale one would name the wrong program.
    av_dict_set(&st->metadata, "encoder", nullptr, 0);
    // Of the source's side data only the display matrix, which holds the rotation, is carried
    // over.
    for (int i = 0; i < source.nb_side_data; ++i) {
        const auto& side = source.side_data[i];
        if (side.type != AV_PKT_DATA_DISPLAYMATRIX) continue;
        auto* copy = av_stream_new_side_data(st, side.type, side.size);
        if (copy) std::memcpy(copy, side.data, side.size);
    }
    return st->index;
}

void MovieFileWriter::failWith(std::string message) {
    // The first failure wins: later ones usually follow from it and would hide the cause.
    if (status_ == Status::failed) return;
    status_ = Status::failed;
    error_ = std::move(message);
    // A file cut by a write error ends with its last whole fragment rather than half of one.
    if (options_.fragmentSeconds > 0 && impl_->writeErrno != 0 && impl_->fd >= 0) {
        // If the fragment began at 8 MB and the write failed at 9 MB, the file is cut to 8 MB.
        // Refusals by the muxer alone leave writeErrno at 0 and cut nothing.
        if (::ftruncate(impl_->fd, impl_->fragmentStart) == 0) impl_->size = impl_->fragmentStart;
        ::fsync(impl_->fd);
    }
}

bool MovieFileWriter::startWriting() {
    if (status_ != Status::unknown) return false;
    AVDictionary* options = nullptr;
    if (options_.fragmentSeconds > 0) {
        // empty_moov writes an index without samples, so each fragment describes its own;
        // default_base_moof makes offsets relative to the fragment. delay_moov holds the index
        // back until the first fragment is cut, when the muxer has seen packets of the tracks.
        av_dict_set(&options, "movflags", "empty_moov+default_base_moof+delay_moov", 0);
        // In microseconds: 2 s become 2000000.
        av_dict_set_int(&options, "frag_duration", static_cast<std::int64_t>(options_.fragmentSeconds * 1e6),
                        0);
    } else if (options_.fastStart) {
        av_dict_set(&options, "movflags", "faststart", 0);
    }
    const int r = avformat_write_header(impl_->context, &options);
    // avformat_write_header leaves the options it did not consume in the dictionary, so it is
    // freed on success and failure alike.
    av_dict_free(&options);
    if (r < 0) {
        failWith(avError(r));
        return false;
    }
    status_ = Status::writing;
    return true;
}

namespace {
// Called by libav when the last reference to the packet's buffer goes; deleting the heap-held
// shared_ptr gives up that share of the sample's bytes.
void releaseOwner(void* opaque, std::uint8_t*) {
    delete static_cast<std::shared_ptr<const void>*>(opaque);
}
} // namespace

bool MovieFileWriter::append(int input, const MediaSample& sample) {
    if (status_ != Status::writing) return false;
    if (input < 0 || input >= inputCount() || !sample.pts.isNumeric()) return false;
    AVStream* st = impl_->context->streams[input];
    AVPacket* packet = av_packet_alloc();
    if (sample.owner) {
        // The file shares the sample's bytes instead of copying them.
        auto* owner = new std::shared_ptr<const void>(sample.owner);
        packet->buf = av_buffer_create(const_cast<std::uint8_t*>(sample.data), static_cast<int>(sample.size),
                                       &releaseOwner, owner, AV_BUFFER_FLAG_READONLY);
        if (!packet->buf) delete owner;
    } else if (av_new_packet(packet, static_cast<int>(sample.size)) == 0) {
        std::memcpy(packet->data, sample.data, sample.size);
    }
    if (sample.owner) {
        packet->data = const_cast<std::uint8_t*>(sample.data);
        packet->size = static_cast<int>(sample.size);
    }
    packet->stream_index = input;
    // The stream's time base is read for each packet, not remembered from the add call, because
    // writing the header may have changed it.
    packet->pts = rescale(sample.pts, st->time_base);
    packet->dts = rescale(sample.decodeTime(), st->time_base);
    // libavformat refuses a packet that is presented before it is decoded.
    if (packet->dts > packet->pts) packet->dts = packet->pts;
    packet->duration = sample.duration.isNumeric() ? rescale(sample.duration, st->time_base) : 0;
    if (sample.isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
    // Writes without reordering between inputs, so callers should append in decode order across
    // all of them to get an interleaved file.
    const int r = av_write_frame(impl_->context, packet);
    av_packet_free(&packet);
    if (r < 0 || impl_->context->pb->error < 0) {
        // A refused timestamp leaves the file usable; an I/O error does not.
        if (impl_->writeErrno != 0 || impl_->context->pb->error < 0)
            failWith(impl_->writeErrno ? std::string(std::strerror(impl_->writeErrno)) : avError(r));
        return false;
    }
    // Whole fragments reach the disk at once, so that a crash loses at most the fragment being built.
    avio_flush(impl_->context->pb);
    // Bytes may sit in the I/O buffer until the flush, so a full disk can show up only here, after
    // av_write_frame succeeded.
    if (impl_->context->pb->error < 0) {
        failWith(std::strerror(impl_->writeErrno ? impl_->writeErrno : EIO));
        return false;
    }
    return true;
}

bool MovieFileWriter::isLinked() const {
    struct stat info {};
    // Asks the open descriptor, not the path, so another file created under the same name does not
    // count. If fstat fails, the file is taken to be linked.
    if (impl_->fd < 0 || ::fstat(impl_->fd, &info) != 0) return true;
    return info.st_nlink > 0;
}

bool MovieFileWriter::finishWriting() {
    if (status_ != Status::writing) return false;
    // The trailer completes the index and may still write much; only after the flush and the error
    // check is the file synced and closed. writeErrno is tested too, so a failed write counts even
    // if libavformat reports success.
    const int r = av_write_trailer(impl_->context);
    avio_flush(impl_->context->pb);
    if (r < 0 || impl_->context->pb->error < 0 || impl_->writeErrno != 0) {
        failWith(impl_->writeErrno ? std::string(std::strerror(impl_->writeErrno)) : avError(r));
        return false;
    }
    // EINVAL means the target does not support syncing, as with some special files, and is not a
    // failure.
    if (::fsync(impl_->fd) != 0 && errno != EINVAL) {
        failWith(std::strerror(errno));
        return false;
    }
    ::close(impl_->fd);
    // Keeps the destructor from closing the number again, which by then may belong to another open
    // file.
    impl_->fd = -1;
    status_ = Status::completed;
    return true;
}

std::string_view toString(MovieFileWriter::Status status) {
    switch (status) {
    case MovieFileWriter::Status::unknown:
        return "unknown";
    case MovieFileWriter::Status::writing:
        return "writing";
    case MovieFileWriter::Status::completed:
        return "completed";
    case MovieFileWriter::Status::failed:
        return "failed";
    }
    return "unknown";
}

} // namespace divezuz
