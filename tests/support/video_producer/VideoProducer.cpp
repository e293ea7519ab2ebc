// A shared screen for tests: a PipeWire Video/Source node that drives itself at a frame rate and sends
// a picture whose pixels tests can check exactly. Prints "node <id>" once the server made the node,
// "sent <n>" after every frame sent while --report is on, and "done <n>" when it stops sending.
//
//   pipewire_video_producer [--format BGRx|BGRA|RGBx|RGBA] [--size WxH] [--padding BYTES] [--rate FPS]
//       [--unused-byte N] [--pool-buffers]
//       [--frames N [--exit]] [--resize-at K --resize WxH] [--crop X,Y,W,H] [--cursor X,Y]
//       [--cursor-only-from K] [--same] [--damage] [--report] [--name NODE_NAME]
//
// The picture: four quadrants, straight (not premultiplied) RGBA
//   top-left (200, 40, 10, 255)   top-right (10, 200, 40, 255)
//   bottom-left (40, 10, 200, 255) bottom-right (250, 130, 60, 128 in formats with alpha)
// with the frame's number (from 0) coded in the first four pixels of the top row: pixel i is grey of
// byte i, low byte first. The fourth byte of BGRx/RGBx is 255, as desktops send their screens, or N
// (--unused-byte); row padding is 0xAB.
// --same: the same picture every frame (number 0). --cursor: cursor metadata with a 16 × 16 bitmap,
// hotspot (2, 3), its left half opaque magenta (255, 0, 255, 255), its right half (0, 255, 0, 128), sent
// with every tenth frame. --cursor-only-from K: from frame K on, buffers hold no picture (chunk size 0)
// and the pointer moves one pixel right a frame. --frames N: after N frames the node stays but sends
// nothing more (--exit: the program ends). --damage: damage metadata, the whole frame when the picture
// changed, none when it did not. Frames go in memory files the producer makes, as desktops' portals
// send them; --pool-buffers leaves the buffers to PipeWire, which hands them over in one shared block.

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba kTopLeft{200, 40, 10, 255};
constexpr Rgba kTopRight{10, 200, 40, 255};
constexpr Rgba kBottomLeft{40, 10, 200, 255};
constexpr Rgba kBottomRight{250, 130, 60, 128};
constexpr int kCursorSide = 16;

struct Options {
    std::uint32_t format = SPA_VIDEO_FORMAT_BGRx;
    int width = 320;
    int height = 240;
    int padding = 0;
    std::uint8_t unusedByte = 0xff;
    int rate = 30;
    long frames = 0;
    bool exitAfter = false;
    long resizeAt = -1;
    int resizeWidth = 0;
    int resizeHeight = 0;
    bool crop = false;
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    bool cursor = false;
    int cursorX = 0, cursorY = 0;
    long cursorOnlyFrom = -1;
    bool same = false;
    bool damage = false;
    bool report = false;
    bool poolBuffers = false;
    std::string name = "divezuz-test-screen";
};

struct Producer {
    Options options;
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_source* timer = nullptr;
    int width = 0; // of the negotiated format
    int height = 0;
    int stride = 0;
    long sent = 0;
    bool printedNode = false;
    bool waitingForResize = false;
};

// A buffer's memory as a file of its own, shared with the consumer by its descriptor.
void onAddBuffer(void* data, pw_buffer* b) {
    auto& p = *static_cast<Producer*>(data);
    spa_data& d = b->buffer->datas[0];
    const auto size = static_cast<std::size_t>(p.stride) * std::size_t(p.height);
    const int fd = ::memfd_create("divezuz-test-screen", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) < 0) {
        std::fprintf(stderr, "cannot make a buffer: %s\n", std::strerror(errno));
        std::exit(1);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        std::fprintf(stderr, "cannot map a buffer: %s\n", std::strerror(errno));
        std::exit(1);
    }
    d.type = SPA_DATA_MemFd;
    d.flags = SPA_DATA_FLAG_READWRITE;
    d.fd = fd;
    d.mapoffset = 0;
    d.maxsize = static_cast<std::uint32_t>(size);
    d.data = mapped;
}

void onRemoveBuffer(void*, pw_buffer* b) {
    spa_data& d = b->buffer->datas[0];
    if (d.type != SPA_DATA_MemFd) return;
    ::munmap(d.data, d.maxsize);
    ::close(static_cast<int>(d.fd));
}

[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "pipewire_video_producer: bad argument %s\n", what);
    std::exit(2);
}

bool hasAlpha(std::uint32_t format) {
    return format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_RGBA;
}

void putPixel(std::uint8_t* p, std::uint32_t format, std::uint8_t unusedByte, Rgba c) {
    const bool redFirst = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
    p[0] = redFirst ? c.r : c.b;
    p[1] = c.g;
    p[2] = redFirst ? c.b : c.r;
    p[3] = hasAlpha(format) ? c.a : unusedByte;
}

void draw(Producer& p, std::uint8_t* data, long number) {
    const std::uint32_t format = p.options.format;
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = data + std::size_t(y) * p.stride;
        for (int x = 0; x < p.width; ++x) {
            const bool right = x >= p.width / 2, bottom = y >= p.height / 2;
            Rgba c = bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
            if (y == 0 && x < 4) {
                const auto grey = static_cast<std::uint8_t>((number >> (8 * x)) & 0xff);
                c = {grey, grey, grey, 255};
            }
            putPixel(row + x * 4, format, p.options.unusedByte, c);
        }
        std::memset(row + p.width * 4, 0xab, std::size_t(p.stride - p.width * 4));
    }
}

void writeCursor(Producer& p, spa_buffer* buffer, long number) {
    auto* cursor = static_cast<spa_meta_cursor*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (!cursor) return;
    const Options& o = p.options;
    cursor->id = 1;
    cursor->flags = 0;
    const long moved =
        o.cursorOnlyFrom >= 0 && number >= o.cursorOnlyFrom ? number - o.cursorOnlyFrom + 1 : 0;
    cursor->position.x = o.cursorX + static_cast<int>(moved);
    cursor->position.y = o.cursorY;
    cursor->hotspot.x = 2;
    cursor->hotspot.y = 3;
    cursor->bitmap_offset = 0;
    if (number % 10 != 0) return;
    cursor->bitmap_offset = sizeof(spa_meta_cursor);
    auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
    bitmap->format = SPA_VIDEO_FORMAT_RGBA;
    bitmap->size.width = kCursorSide;
    bitmap->size.height = kCursorSide;
    bitmap->stride = kCursorSide * 4;
    bitmap->offset = sizeof(spa_meta_bitmap);
    auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, std::uint8_t);
    for (int y = 0; y < kCursorSide; ++y)
        for (int x = 0; x < kCursorSide; ++x) {
            const Rgba c = x < kCursorSide / 2 ? Rgba{255, 0, 255, 255} : Rgba{0, 255, 0, 128};
            std::uint8_t* px = pixels + (y * kCursorSide + x) * 4;
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = c.a;
        }
}

const spa_pod* enumFormat(spa_pod_builder* b, const Options& o, int width, int height) {
    spa_rectangle size = SPA_RECTANGLE(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    spa_fraction rate = SPA_FRACTION(static_cast<std::uint32_t>(o.rate), 1);
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(o.format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

void stopSending(Producer& p) {
    std::printf("done %ld\n", p.sent);
    std::fflush(stdout);
    pw_loop_update_timer(pw_main_loop_get_loop(p.loop), p.timer, nullptr, nullptr, false);
    if (p.options.exitAfter) pw_main_loop_quit(p.loop);
}

void onTimer(void* data, std::uint64_t) {
    auto& p = *static_cast<Producer*>(data);
    const Options& o = p.options;
    if (p.waitingForResize) return;
    if (o.frames > 0 && p.sent >= o.frames) return;
    if (p.sent == o.resizeAt && p.width != o.resizeWidth) {
        std::uint8_t podBuffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
        const spa_pod* params[1] = {enumFormat(&b, o, o.resizeWidth, o.resizeHeight)};
        pw_stream_update_params(p.stream, params, 1);
        p.waitingForResize = true;
        return;
    }
    pw_buffer* b = pw_stream_dequeue_buffer(p.stream);
    if (!b) return; // the consumer still holds every buffer: this frame is not made
    spa_buffer* buffer = b->buffer;
    spa_data& d = buffer->datas[0];
    if (!d.data) {
        pw_stream_queue_buffer(p.stream, b);
        return;
    }
    const long number = p.sent;
    const bool pictureless = o.cursorOnlyFrom >= 0 && number >= o.cursorOnlyFrom;
    if (!pictureless) draw(p, static_cast<std::uint8_t*>(d.data), o.same ? 0 : number);
    d.chunk->offset = 0;
    d.chunk->stride = p.stride;
    d.chunk->size = pictureless ? 0 : static_cast<std::uint32_t>(p.stride * p.height);
    d.chunk->flags = 0;
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->flags = 0;
        header->pts = -1;
        header->seq = static_cast<std::uint64_t>(number);
        header->dts_offset = 0;
    }
    if (auto* crop = static_cast<spa_meta_region*>(
            spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
        crop->region = o.crop ? SPA_REGION(o.cropX, o.cropY, static_cast<std::uint32_t>(o.cropW),
                                           static_cast<std::uint32_t>(o.cropH))
                              : SPA_REGION(0, 0, 0, 0);
    }
    if (spa_meta* damage = spa_buffer_find_meta(buffer, SPA_META_VideoDamage)) {
        auto* region = static_cast<spa_meta_region*>(damage->data);
        const bool changed = o.damage && (!o.same || number == 0);
        if (spa_meta_check(region, damage)) {
            region->region = changed ? SPA_REGION(0, 0, static_cast<std::uint32_t>(p.width),
                                                  static_cast<std::uint32_t>(p.height))
                                     : SPA_REGION(0, 0, 0, 0);
            ++region;
        }
        if (changed && spa_meta_check(region, damage)) region->region = SPA_REGION(0, 0, 0, 0);
    }
    if (o.cursor) writeCursor(p, buffer, number);
    pw_stream_queue_buffer(p.stream, b);
    ++p.sent;
    if (o.report) {
        std::printf("sent %ld\n", p.sent);
        std::fflush(stdout);
    }
    if (o.frames > 0 && p.sent >= o.frames) stopSending(p);
}

void startTimer(Producer& p) {
    timespec first{0, 1}, interval{0, static_cast<long>(1'000'000'000 / p.options.rate)};
    pw_loop_update_timer(pw_main_loop_get_loop(p.loop), p.timer, &first, &interval, false);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& p = *static_cast<Producer*>(data);
    switch (state) {
    case PW_STREAM_STATE_ERROR:
    case PW_STREAM_STATE_UNCONNECTED:
        std::fprintf(stderr, "stream ended: %s\n", error ? error : "");
        pw_main_loop_quit(p.loop);
        break;
    case PW_STREAM_STATE_PAUSED:
        if (!p.printedNode) {
            p.printedNode = true;
            std::printf("node %u\n", pw_stream_get_node_id(p.stream));
            std::fflush(stdout);
        }
        pw_loop_update_timer(pw_main_loop_get_loop(p.loop), p.timer, nullptr, nullptr, false);
        break;
    case PW_STREAM_STATE_STREAMING:
        startTimer(p);
        break;
    default:
        break;
    }
}

std::size_t cursorMetaSize() {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + kCursorSide * kCursorSide * 4;
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& p = *static_cast<Producer*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    p.width = static_cast<int>(info.size.width);
    p.height = static_cast<int>(info.size.height);
    p.stride = p.width * 4 + p.options.padding;
    if (p.waitingForResize && p.width == p.options.resizeWidth) p.waitingForResize = false;

    std::uint8_t podBuffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    const spa_pod* params[5];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(p.stride * p.height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(p.stride),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    std::uint32_t count = 3;
    if (p.options.damage)
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * 16, sizeof(spa_meta_region),
                                     sizeof(spa_meta_region) * 16)));
    if (p.options.cursor)
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(cursorMetaSize())));
    pw_stream_update_params(p.stream, params, count);
}

void onSignal(void* data, int) {
    auto& p = *static_cast<Producer*>(data);
    pw_main_loop_quit(p.loop);
}

bool parseSize(const char* text, int& w, int& h) {
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(a.c_str());
            return argv[++i];
        };
        if (a == "--format") {
            const std::string f = value();
            if (f == "BGRx")
                o.format = SPA_VIDEO_FORMAT_BGRx;
            else if (f == "BGRA")
                o.format = SPA_VIDEO_FORMAT_BGRA;
            else if (f == "RGBx")
                o.format = SPA_VIDEO_FORMAT_RGBx;
            else if (f == "RGBA")
                o.format = SPA_VIDEO_FORMAT_RGBA;
            else
                usage(f.c_str());
        } else if (a == "--size") {
            if (!parseSize(value(), o.width, o.height)) usage(a.c_str());
        } else if (a == "--unused-byte") {
            o.unusedByte = static_cast<std::uint8_t>(std::atoi(value()));
        } else if (a == "--padding") {
            o.padding = std::atoi(value()) / 4 * 4;
        } else if (a == "--rate") {
            o.rate = std::max(1, std::atoi(value()));
        } else if (a == "--frames") {
            o.frames = std::atol(value());
        } else if (a == "--exit") {
            o.exitAfter = true;
        } else if (a == "--resize-at") {
            o.resizeAt = std::atol(value());
        } else if (a == "--resize") {
            if (!parseSize(value(), o.resizeWidth, o.resizeHeight)) usage(a.c_str());
        } else if (a == "--crop") {
            o.crop = std::sscanf(value(), "%d,%d,%d,%d", &o.cropX, &o.cropY, &o.cropW, &o.cropH) == 4;
            if (!o.crop) usage(a.c_str());
        } else if (a == "--cursor") {
            o.cursor = std::sscanf(value(), "%d,%d", &o.cursorX, &o.cursorY) == 2;
            if (!o.cursor) usage(a.c_str());
        } else if (a == "--cursor-only-from") {
            o.cursorOnlyFrom = std::atol(value());
        } else if (a == "--same") {
            o.same = true;
        } else if (a == "--damage") {
            o.damage = true;
        } else if (a == "--pool-buffers") {
            o.poolBuffers = true;
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--name") {
            o.name = value();
        } else {
            usage(a.c_str());
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    Producer p;
    p.options = parse(argc, argv);
    pw_init(&argc, &argv);
    p.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(p.loop);
    pw_loop_add_signal(loop, SIGINT, onSignal, &p);
    pw_loop_add_signal(loop, SIGTERM, onSignal, &p);
    p.timer = pw_loop_add_timer(loop, onTimer, &p);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        std::fprintf(stderr, "cannot connect to PipeWire: %s\n", std::strerror(errno));
        return 1;
    }
    p.stream = pw_stream_new(core, p.options.name.c_str(),
                             pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                               PW_KEY_NODE_NAME, p.options.name.c_str(), nullptr));
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    if (!p.options.poolBuffers) {
        events.add_buffer = onAddBuffer;
        events.remove_buffer = onRemoveBuffer;
    }
    pw_stream_add_listener(p.stream, &p.listener, &events, &p);
    std::uint8_t podBuffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    const spa_pod* params[1] = {enumFormat(&b, p.options, p.options.width, p.options.height)};
    if (pw_stream_connect(
            p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                         (p.options.poolBuffers ? 0 : PW_STREAM_FLAG_ALLOC_BUFFERS)),
            params, 1) < 0) {
        std::fprintf(stderr, "cannot connect the stream\n");
        return 1;
    }
    pw_main_loop_run(p.loop);
    std::printf("sent %ld\n", p.sent);
    std::fflush(stdout);
    pw_stream_destroy(p.stream);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(p.loop);
    pw_deinit();
    return 0;
}
