#include "platform/pipewire/PipeWireVideoCapture.h"

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/pipewire/PipeWireVideoCursor.h"
#include "platform/pipewire/PipeWireVideoPixels.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace divezuz {

namespace {

// A frame buffer of ours: the loop thread converts into it while it is free and no one holds it.
enum VideoSlotState : int { kVideoSlotFree, kVideoSlotPublished, kVideoSlotHeld };

struct VideoLoan;

struct VideoSlot {
    std::unique_ptr<PixelBuffer> pixels;
    VideoLoan* loan = nullptr; // the stream buffer whose memory `pixels` views, if it is one
    std::atomic<int> state{kVideoSlotFree};
    // What the frame holds: its top-left part of `pixels`, and where that part lies in the stream.
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
};

// One set of frame buffers per negotiated format. Frames handed out keep their set alive, so a size
// change never pulls memory from under a reader. Four: the newest (kept to compare with), one or two a
// reader may hold, and one to convert into.
struct VideoSlotSet {
    static constexpr int kCount = 4;
    VideoSlot slots[kCount];
};

// A stream buffer whose picture is handed out where it lies, when it already is what we hand out
// (BGRx or BGRA with every pixel opaque): the copy into a frame buffer of ours is most of a frame's cost.
// The buffer is kept from the stream while anyone holds its picture, and mapped by us as well, so
// that a holder keeps its memory even after the stream has let the buffer go (a new size, the end).
struct VideoLoan : std::enable_shared_from_this<VideoLoan> {
    VideoLoan() = default;
    VideoLoan(const VideoLoan&) = delete;
    VideoLoan& operator=(const VideoLoan&) = delete;
    ~VideoLoan() {
        if (mapped) ::munmap(mapped, mappedLength);
    }
    pw_buffer* buffer = nullptr; // null once the stream dropped it
    const std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    void* mapped = nullptr;
    std::size_t mappedLength = 0;
    bool kept = false; // taken from the stream and not given back yet (loop thread)
    VideoSlot slot;
};

// Where a buffer's picture lies: its crop region, from `offset` bytes into the buffer's memory.
struct VideoPlace {
    std::size_t offset = 0;
    std::size_t stride = 0;
    VideoPixelRect rect;
};

// Buffers taken in one processing pass; older ones are only read for the pointer.
constexpr int kVideoBuffersAtOnce = 16;
constexpr int kVideoDamageRegions = 16;

std::size_t videoCursorMetaSize(int side) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t(side) * side * 4;
}

} // namespace

struct PipeWireVideoCapture::State {
    Options options;
    std::uint32_t node = 0;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_core_events coreEvents{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    pw_registry_events registryEvents{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    pw_stream_events streamEvents{};
    int wakeFd = -1;

    // The loop thread's own.
    int syncSeq = -1;
    bool nodeSeen = false;
    bool streamed = false;
    std::optional<VideoPixelOrder> order;
    int formatWidth = 0;
    int formatHeight = 0;
    VideoSlot* newest = nullptr; // the last frame published, compared with the next
    PipeWireVideoCursor cursor;
    std::shared_ptr<VideoSlotSet> current;         // the set the loop thread converts into
    std::vector<std::shared_ptr<VideoLoan>> loans; // the stream's buffers we can lend out
    int streamBuffers = 0;
    bool lendingRefused = false; // this format sent a pixel that is not opaque
    bool unusedByteFilled = false; // a whole picture of this BGRx format had 255 in every fourth byte

    // Between the loop thread and the reader.
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<VideoSlot*> published{nullptr};
    std::atomic<bool> ended{false};
    PipeWireError endError; // written before `ended` is set
    std::atomic<std::uint64_t> dropped{0};
    // The reader takes frames out of the set the loop thread fills; a new format swaps the set.
    Mutex setMutex;
    std::shared_ptr<VideoSlotSet> readerSet GUARDED_BY(setMutex);

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof(one));
    }

    // Loop thread.
    void end(PipeWireError error) {
        if (ended.load(std::memory_order_relaxed)) return;
        endError = std::move(error);
        ended.store(true, std::memory_order_release);
        wake();
    }

    // Loop thread: a new format makes new frame buffers and asks for the buffers and metadata we read.
    void formatChanged(const spa_pod* param) {
        if (!param) return;
        std::uint32_t mediaType = 0, mediaSubtype = 0;
        spa_video_info_raw info{};
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
            return;
        order = VideoPixelOrder::fromSpaFormat(info.format);
        const int w = static_cast<int>(info.size.width), h = static_cast<int>(info.size.height);
        if (!order || w <= 0 || h <= 0) {
            end(PipeWireError{PipeWireError::Kind::failed, 0,
                              "the shared screen's pixel format is not readable"});
            return;
        }
        formatWidth = w;
        formatHeight = h;
        auto set = std::make_shared<VideoSlotSet>();
        for (auto& slot : set->slots)
            slot.pixels =
                std::make_unique<PixelBuffer>(w, h, PixelFormat::bgra, PixelBuffer::Storage::ownPages);
        {
            LockGuard<Mutex> lock(setMutex);
            readerSet = set;
            published.store(nullptr, std::memory_order_release);
        }
        current = std::move(set);
        newest = nullptr;
        lendingRefused = false;
        unusedByteFilled = false;
        cursor.forgetDraw();
        width.store(w, std::memory_order_relaxed);
        height.store(h, std::memory_order_relaxed);

        std::uint8_t podBuffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
        const spa_pod* params[5];
        std::uint32_t count = 0;
        // Memory only: a DMA-BUF is not asked for, so producers that could send one send memory instead.
        // Eight if the producer has them: lent pictures keep a few of its buffers while they are drawn.
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kVideoDamageRegions, sizeof(spa_meta_region),
                                     sizeof(spa_meta_region) * kVideoDamageRegions)));
        if (options.drawCursor)
            params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
                SPA_POD_CHOICE_RANGE_Int(videoCursorMetaSize(64), videoCursorMetaSize(1),
                                         videoCursorMetaSize(PipeWireVideoCursor::kMaxSide))));
        pw_stream_update_params(stream, params, count);
    }

    // Loop thread: a buffer the stream made for us. Ours to lend when its memory is a file we can map.
    void added(pw_buffer* b) {
        ++streamBuffers;
        spa_buffer* buffer = b->buffer;
        if (buffer->n_datas < 1 || buffer->datas[0].type != SPA_DATA_MemFd || buffer->datas[0].fd < 0) return;
        const spa_data& data = buffer->datas[0];
        const std::size_t length = std::size_t(data.mapoffset) + data.maxsize;
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(data.fd), 0);
        if (mapped == MAP_FAILED) return;
        auto loan = std::make_shared<VideoLoan>();
        loan->mapped = mapped;
        loan->mappedLength = length;
        loan->memory = static_cast<const std::uint8_t*>(mapped) + data.mapoffset;
        loan->size = data.maxsize;
        loan->buffer = b;
        loan->slot.pixels = std::make_unique<PixelBuffer>(PixelBuffer::View{}, PixelFormat::bgra);
        loan->slot.loan = loan.get();
        b->user_data = loan.get();
        loans.push_back(std::move(loan));
    }

    // Loop thread: the stream drops a buffer. A holder of its picture keeps our mapping of it.
    void removed(pw_buffer* b) {
        --streamBuffers;
        auto* loan = static_cast<VideoLoan*>(b->user_data);
        if (!loan) return;
        b->user_data = nullptr;
        loan->buffer = nullptr;
        loan->kept = false;
        if (newest == &loan->slot) {
            newest = nullptr;
            cursor.forgetDraw();
        }
        {
            LockGuard<Mutex> lock(setMutex);
            VideoSlot* mine = &loan->slot;
            published.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
        }
        std::erase_if(loans, [loan](const std::shared_ptr<VideoLoan>& l) { return l.get() == loan; });
    }

    // Processing thread (the loop thread): no allocation, no locks, no logging from here down.
    void process() {
        pw_buffer* taken[kVideoBuffersAtOnce];
        int count = 0;
        while (count < kVideoBuffersAtOnce) {
            pw_buffer* b = pw_stream_dequeue_buffer(stream);
            if (!b) break;
            taken[count++] = b;
        }
        // Only the newest picture is read; the pointer is read from every buffer, in order, so that a
        // bitmap sent once is never missed.
        bool cursorChanged = false;
        pw_buffer* picture = nullptr;
        for (int i = 0; i < count; ++i) {
            spa_buffer* buffer = taken[i]->buffer;
            if (options.drawCursor) {
                if (spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor))
                    cursorChanged =
                        cursor.read(static_cast<const spa_meta_cursor*>(meta->data), meta->size) ||
                        cursorChanged;
            }
            if (hasPicture(buffer)) picture = taken[i];
        }
        if (count > 0 && current) frame(picture, cursorChanged);
        for (int i = 0; i < count; ++i) {
            const auto* loan = static_cast<const VideoLoan*>(taken[i]->user_data);
            if (!loan || !loan->kept) pw_stream_queue_buffer(stream, taken[i]);
        }
        giveBack();
    }

    // Processing thread: lent buffers no one holds any more go back to the stream; the newest stays,
    // to compare the next picture with.
    void giveBack() {
        for (auto& loan : loans) {
            if (!loan->kept || &loan->slot == newest ||
                loan->slot.state.load(std::memory_order_acquire) != kVideoSlotFree)
                continue;
            loan->kept = false;
            pw_stream_queue_buffer(stream, loan->buffer);
        }
    }

    // Processing thread.
    static bool hasPicture(spa_buffer* buffer) {
        if (buffer->n_datas < 1 || !buffer->datas[0].data || !buffer->datas[0].chunk) return false;
        const spa_chunk* chunk = buffer->datas[0].chunk;
        if (chunk->size == 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) return false;
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) return false;
        // Damage that names no region: the producer says the picture is as before.
        if (spa_meta* damage = spa_buffer_find_meta(buffer, SPA_META_VideoDamage)) {
            const auto* first = static_cast<const spa_meta_region*>(damage->data);
            if (damage->size >= sizeof(spa_meta_region) && !spa_meta_region_is_valid(first)) return false;
        }
        return true;
    }

    // Processing thread.
    static bool damaged(spa_buffer* buffer) {
        spa_meta* damage = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
        return damage && damage->size >= sizeof(spa_meta_region);
    }

    // Processing thread: where the picture's crop region lies in its buffer; nothing when the buffer
    // is too small for what its chunk says.
    std::optional<VideoPlace> place(spa_buffer* picture) const {
        const spa_data& data = picture->datas[0];
        const spa_chunk& chunk = *data.chunk;
        const std::size_t rowBytes = std::size_t(formatWidth) * 4;
        const std::size_t stride = chunk.stride > 0 ? std::size_t(chunk.stride) : rowBytes;
        int x = 0, y = 0, w = formatWidth, h = formatHeight;
        if (const auto* crop = static_cast<const spa_meta_region*>(
                spa_buffer_find_meta_data(picture, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop && spa_meta_region_is_valid(crop)) {
            x = std::clamp(crop->region.position.x, 0, formatWidth - 1);
            y = std::clamp(crop->region.position.y, 0, formatHeight - 1);
            w = std::min<int>(static_cast<int>(crop->region.size.width), formatWidth - x);
            h = std::min<int>(static_cast<int>(crop->region.size.height), formatHeight - y);
        }
        const std::size_t offset = std::min(chunk.offset, data.maxsize);
        if (stride < rowBytes ||
            offset + stride * std::size_t(y + h - 1) + std::size_t(x + w) * 4 > data.maxsize)
            return std::nullopt;
        return VideoPlace{offset + stride * y + std::size_t(x) * 4, stride, {x, y, w, h}};
    }

    // Processing thread: the buffer whose picture can be lent, when it can.
    VideoLoan* lendable(pw_buffer* b, const VideoPlace& where) const {
        auto* loan = static_cast<VideoLoan*>(b->user_data);
        if (!loan || lendingRefused || order->blue != 0 || order->green != 1 || order->red != 2)
            return nullptr;
        // A pointer drawn in needs a frame of our own to draw into.
        if (options.drawCursor &&
            cursor.wouldDraw(where.rect.width, where.rect.height, where.rect.x, where.rect.y))
            return nullptr;
        // Two buffers always stay with the producer, so that it never waits for us to draw.
        int kept = 0;
        for (const auto& l : loans)
            kept += l->kept ? 1 : 0;
        return kept + 1 <= streamBuffers - 2 ? loan : nullptr;
    }

    // Processing thread: whether row `row` of a picture `width` wide equals that row of the frame
    // published last, where that frame had the pointer drawn over what cursor.under keeps.
    bool sameRow(const std::uint8_t* in, int row, int width) const {
        const PixelBuffer& last = *newest->pixels;
        const VideoPixelRect covered = cursor.covered();
        const bool underPointer = row >= covered.y && row < covered.y + covered.height;
        return videoRowEquals(in, last.baseAddress(0) + row * last.bytesPerRow(0), width,
                              underPointer ? covered.x : 0, underPointer ? covered.width : 0,
                              underPointer ? cursor.under(row - covered.y) : nullptr);
    }

    enum class Picture { changed, same, unreadable, notOpaque };

    // Processing thread: whether a lendable picture is opaque as it lies, and whether it equals the
    // frame published last; one pass, row by row.
    Picture lookInPlace(const VideoLoan& loan, const VideoPlace& where, bool damagedPicture) {
        const VideoPixelRect& r = where.rect;
        bool same = newest && newest->width == r.width && newest->height == r.height && !damagedPicture;
        // BGRA's alpha is the picture's, every pixel of it read. BGRx's fourth byte carries nothing:
        // a producer fills it alike everywhere, with 255 or not at all, so once a whole picture of the
        // format had 255 there, its first, middle and last rows tell. Reading the rest would be most of
        // a frame's cost, even a row in eight: rows apart are fetched from memory one by one.
        const bool sampled = order->alpha < 0 && unusedByteFilled;
        const std::uint8_t* in = loan.memory + where.offset;
        for (int row = 0; row < r.height; ++row, in += where.stride) {
            const bool checked = !sampled || row == 0 || row == r.height / 2 || row == r.height - 1;
            if (checked && !videoRowOpaque(in, r.width)) return Picture::notOpaque;
            same = same && sameRow(in, row, r.width);
        }
        if (order->alpha < 0) unusedByteFilled = true;
        return same ? Picture::same : Picture::changed;
    }

    // Processing thread: `slot` becomes the frame a reader takes next.
    void publish(VideoSlot* slot) {
        slot->state.store(kVideoSlotPublished, std::memory_order_relaxed);
        VideoSlot* old = published.exchange(slot, std::memory_order_acq_rel);
        if (old) old->state.store(kVideoSlotFree, std::memory_order_release);
        newest = slot;
        width.store(slot->width, std::memory_order_relaxed);
        height.store(slot->height, std::memory_order_relaxed);
        wake();
    }

    // Processing thread: the newest picture (or the last one again, when only the pointer moved),
    // lent as it lies or converted into a free frame buffer; published unless it equals the frame
    // published last.
    void frame(pw_buffer* pictureBuffer, bool cursorChanged) {
        spa_buffer* picture = pictureBuffer ? pictureBuffer->buffer : nullptr;
        const std::optional<VideoPlace> where = picture ? place(picture) : std::nullopt;
        if (!where && (!cursorChanged || !newest)) return;
        if (where) {
            if (VideoLoan* loan = lendable(pictureBuffer, *where)) {
                const Picture read = lookInPlace(*loan, *where, damaged(picture));
                if (read == Picture::same && !cursorChanged) return;
                if (read != Picture::notOpaque) {
                    const VideoPixelRect& r = where->rect;
                    loan->kept = true;
                    loan->slot.pixels->setView(loan->memory + where->offset, where->stride, r.width,
                                               r.height);
                    loan->slot.width = r.width;
                    loan->slot.height = r.height;
                    loan->slot.originX = r.x;
                    loan->slot.originY = r.y;
                    cursor.forgetDraw();
                    publish(&loan->slot);
                    return;
                }
                // Not worth a second look for every frame: converted from now on.
                lendingRefused = true;
            }
        }
        VideoSlot* slot = freeSlot();
        if (!slot) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        PixelBuffer& out = *slot->pixels;
        std::uint8_t* pixels = out.baseAddress(0);
        const std::size_t stride = out.bytesPerRow(0);
        const Picture read = where ? convert(picture, *where, *slot) : Picture::unreadable;
        if (read == Picture::same && !cursorChanged) return;
        if (read == Picture::unreadable) {
            const PixelBuffer& last = *newest->pixels;
            for (int y = 0; y < newest->height; ++y)
                std::memcpy(pixels + y * stride, last.baseAddress(0) + y * last.bytesPerRow(0),
                            std::size_t(newest->width) * 4);
            slot->width = newest->width;
            slot->height = newest->height;
            slot->originX = newest->originX;
            slot->originY = newest->originY;
            cursor.restore(pixels, stride);
        }
        if (options.drawCursor)
            cursor.draw(pixels, stride, slot->width, slot->height, slot->originX, slot->originY);
        publish(slot);
    }

    // Processing thread.
    VideoSlot* freeSlot() {
        for (auto& slot : current->slots)
            if (&slot != newest && slot.state.load(std::memory_order_acquire) == kVideoSlotFree) return &slot;
        return nullptr;
    }

    // Processing thread: converts the picture's crop region into `slot`, and says whether it equals the
    // frame published last. Compared while converting, row by row while both rows are in the cache;
    // the first difference ends the comparison.
    Picture convert(spa_buffer* picture, const VideoPlace& where, VideoSlot& slot) {
        const VideoPixelRect& r = where.rect;
        const auto* in = static_cast<const std::uint8_t*>(picture->datas[0].data) + where.offset;
        PixelBuffer& out = *slot.pixels;
        std::uint8_t* pixels = out.baseAddress(0);
        const std::size_t stride = out.bytesPerRow(0);
        bool same = newest && newest->width == r.width && newest->height == r.height && !damaged(picture);
        for (int row = 0; row < r.height; ++row) {
            std::uint8_t* outRow = pixels + row * stride;
            convertVideoRow(*order, in + row * where.stride, outRow, r.width);
            same = same && sameRow(outRow, row, r.width);
        }
        slot.width = r.width;
        slot.height = r.height;
        slot.originX = r.x;
        slot.originY = r.y;
        return same ? Picture::same : Picture::changed;
    }
};

PipeWireVideoCapture::PipeWireVideoCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<PipeWireVideoCapture>, PipeWireError>
PipeWireVideoCapture::open(int remoteFd, std::uint32_t node, Options options) {
    if (remoteFd < 0)
        return std::unexpected(PipeWireError{PipeWireError::Kind::failed, EBADF, "no connection given"});
    pw_init(nullptr, nullptr);
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    state->node = node;
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Our own loop and context: the desktop's connection for a shared screen is a restricted one of its
    // own, apart from the sound server's.
    state->loop = pw_thread_loop_new("pw.screen", nullptr);
    if (state->wakeFd < 0 || !state->loop) {
        const int err = errno;
        ::close(remoteFd);
        return std::unexpected(PipeWireError::fromErrno(err, "cannot make the screen's loop"));
    }
    auto capture = std::unique_ptr<PipeWireVideoCapture>(new PipeWireVideoCapture(std::move(state)));
    State& s = *capture->state_;
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        const int err = errno;
        ::close(remoteFd);
        return std::unexpected(PipeWireError::fromErrno(err, "cannot start the screen's loop"));
    }
    pw_thread_loop_lock(s.loop);
    // The library owns the connection from here, and closes it also when connecting fails.
    s.core = pw_context_connect_fd(s.context, remoteFd, nullptr, 0);
    if (!s.core) {
        const int err = errno;
        pw_thread_loop_unlock(s.loop);
        return std::unexpected(PipeWireError::fromErrno(err, "cannot connect to the shared screen"));
    }
    s.coreEvents.version = PW_VERSION_CORE_EVENTS;
    s.coreEvents.done = [](void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<State*>(data);
        if (id == PW_ID_CORE && seq == self->syncSeq && !self->nodeSeen)
            self->end(
                PipeWireError{PipeWireError::Kind::sharingEnded, ENOENT, "the shared stream is not there"});
    };
    s.coreEvents.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<State*>(data);
        if (id != PW_ID_CORE) return;
        self->end(PipeWireError{PipeWireError::Kind::sharingEnded, -res, message ? message : ""});
    };
    pw_core_add_listener(s.core, &s.coreListener, &s.coreEvents, &s);

    // The node going away is the clearest sign that the desktop stopped sharing.
    s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
    s.registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    s.registryEvents.global = [](void* data, std::uint32_t id, std::uint32_t, const char*, std::uint32_t,
                                 const spa_dict*) {
        auto* self = static_cast<State*>(data);
        if (id == self->node) self->nodeSeen = true;
    };
    s.registryEvents.global_remove = [](void* data, std::uint32_t id) {
        auto* self = static_cast<State*>(data);
        if (id == self->node)
            self->end(
                PipeWireError{PipeWireError::Kind::sharingEnded, 0, "the shared stream's node went away"});
    };
    pw_registry_add_listener(s.registry, &s.registryListener, &s.registryEvents, &s);
    s.syncSeq = pw_core_sync(s.core, PW_ID_CORE, 0);

    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                          "Screen", PW_KEY_NODE_DESCRIPTION, s.options.name.c_str(), nullptr);
    s.stream = pw_stream_new(s.core, s.options.name.c_str(), props);
    if (!s.stream) {
        const int err = errno;
        pw_thread_loop_unlock(s.loop);
        return std::unexpected(PipeWireError::fromErrno(err, "cannot make a video stream"));
    }
    s.streamEvents.version = PW_VERSION_STREAM_EVENTS;
    s.streamEvents.state_changed = [](void* data, pw_stream_state, pw_stream_state now, const char* error) {
        auto* self = static_cast<State*>(data);
        if (now == PW_STREAM_STATE_STREAMING) self->streamed = true;
        // Before any frame came, an error is ours to explain (no format in common, no link); later it
        // is the sharing that ended.
        if (now == PW_STREAM_STATE_ERROR)
            self->end(PipeWireError{self->streamed ? PipeWireError::Kind::sharingEnded
                                                   : PipeWireError::Kind::failed,
                                    0, error ? error : "the stream failed"});
        if (now == PW_STREAM_STATE_UNCONNECTED)
            self->end(PipeWireError{PipeWireError::Kind::sharingEnded, 0, "the stream was disconnected"});
    };
    s.streamEvents.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format) static_cast<State*>(data)->formatChanged(param);
    };
    s.streamEvents.add_buffer = [](void* data, pw_buffer* b) { static_cast<State*>(data)->added(b); };
    s.streamEvents.remove_buffer = [](void* data, pw_buffer* b) { static_cast<State*>(data)->removed(b); };
    s.streamEvents.process = [](void* data) { static_cast<State*>(data)->process(); };
    pw_stream_add_listener(s.stream, &s.streamListener, &s.streamEvents, &s);

    std::uint8_t podBuffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                  maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(60, 1), minRate = SPA_FRACTION(0, 1),
                 maxRate = SPA_FRACTION(60, 1);
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)))};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_DONT_RECONNECT);
    const int res = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node, flags, params, 1);
    pw_thread_loop_unlock(s.loop);
    if (res < 0) return std::unexpected(PipeWireError::fromErrno(res, "cannot connect to the shared stream"));
    return capture;
}

PipeWireVideoCapture::~PipeWireVideoCapture() {
    State& s = *state_;
    if (s.loop) {
        pw_thread_loop_lock(s.loop);
        if (s.stream) {
            spa_hook_remove(&s.streamListener);
            pw_stream_destroy(s.stream);
        }
        if (s.registry) {
            spa_hook_remove(&s.registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s.registry));
        }
        if (s.core) {
            spa_hook_remove(&s.coreListener);
            pw_core_disconnect(s.core);
        }
        pw_thread_loop_unlock(s.loop);
        pw_thread_loop_stop(s.loop);
        if (s.context) pw_context_destroy(s.context);
        pw_thread_loop_destroy(s.loop);
    }
    if (s.wakeFd >= 0) ::close(s.wakeFd);
}

int PipeWireVideoCapture::width() const {
    return state_->width.load(std::memory_order_relaxed);
}

int PipeWireVideoCapture::height() const {
    return state_->height.load(std::memory_order_relaxed);
}

std::uint64_t PipeWireVideoCapture::framesDropped() const {
    return state_->dropped.load(std::memory_order_relaxed);
}

std::expected<PixelBufferRef, PipeWireError>
PipeWireVideoCapture::nextFrame(std::chrono::milliseconds timeout) {
    State& s = *state_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // What keeps the frame's memory: its set of frame buffers, or the stream buffer lent out.
        std::shared_ptr<const void> keeper;
        VideoSlot* slot = nullptr;
        {
            LockGuard<Mutex> lock(s.setMutex);
            slot = s.published.exchange(nullptr, std::memory_order_acq_rel);
            if (slot) {
                slot->state.store(kVideoSlotHeld, std::memory_order_relaxed);
                if (slot->loan)
                    keeper = slot->loan->shared_from_this();
                else
                    keeper = s.readerSet;
            }
        }
        if (slot) {
            const PixelBuffer& pixels = *slot->pixels;
            if (slot->width == pixels.width() && slot->height == pixels.height())
                // The frame buffer itself: free again once the last holder lets it go.
                return PixelBufferRef(slot->pixels.get(), [keeper = std::move(keeper), slot](PixelBuffer*) {
                    slot->state.store(kVideoSlotFree, std::memory_order_release);
                });
            // A crop: only its part, copied on this thread.
            auto out = std::make_shared<PixelBuffer>(slot->width, slot->height, PixelFormat::bgra);
            for (int y = 0; y < slot->height; ++y)
                std::memcpy(out->baseAddress(0) + y * out->bytesPerRow(0),
                            pixels.baseAddress(0) + y * pixels.bytesPerRow(0), std::size_t(slot->width) * 4);
            slot->state.store(kVideoSlotFree, std::memory_order_release);
            return out;
        }
        if (s.ended.load(std::memory_order_acquire)) return std::unexpected(s.endError);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return PixelBufferRef{};
        pollfd wait{s.wakeFd, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count()) + 1) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(s.wakeFd, &count, sizeof(count));
        }
    }
}

} // namespace divezuz
