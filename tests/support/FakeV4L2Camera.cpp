#include "tests/support/FakeV4L2Camera.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <thread>

namespace divezuz::testing {

void FakeV4L2Camera::add(Device device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

void FakeV4L2Camera::unplug(const std::string& id) {
    std::lock_guard lock(mutex_);
    unplugged_[id] = true;
}

void FakeV4L2Camera::replug(const std::string& id) {
    std::lock_guard lock(mutex_);
    unplugged_[id] = false;
    for (auto& [fd, o] : open_)
        if (auto* d = device(o.path); d && d->id == id) o.path.clear(); // old handles stay dead
}

FakeV4L2Camera::Device* FakeV4L2Camera::device(const std::string& path) {
    for (auto& d : devices_)
        if (d.path == path && !unplugged_[d.id]) return &d;
    return nullptr;
}

std::vector<V4L2Io::Node> FakeV4L2Camera::nodes() {
    std::lock_guard lock(mutex_);
    std::vector<Node> out;
    for (auto& d : devices_)
        if (!unplugged_[d.id]) out.push_back({d.id, d.path});
    return out;
}

int FakeV4L2Camera::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    Device* d = device(path);
    if (!d) {
        errno = ENOENT;
        return -1;
    }
    if (d->openErrno) {
        errno = d->openErrno;
        return -1;
    }
    ++opens_;
    const int fd = nextFd_++;
    open_[fd].path = path;
    return fd;
}

int FakeV4L2Camera::close(int fd) {
    std::lock_guard lock(mutex_);
    return open_.erase(fd) ? 0 : (errno = EBADF, -1);
}

int FakeV4L2Camera::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(fd);
    if (it == open_.end()) return errno = EBADF, -1;
    Open& o = it->second;
    Device* d = device(o.path);
    if (!d) return errno = ENODEV, -1;
    auto fmtOf = [&](std::uint32_t fourcc) -> const Format* {
        for (auto& f : d->formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    };
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        std::strncpy(reinterpret_cast<char*>(cap->card), d->card.c_str(), sizeof cap->card - 1);
        std::strncpy(reinterpret_cast<char*>(cap->driver), d->driver.c_str(), sizeof cap->driver - 1);
        cap->device_caps = d->metadataOnly ? V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                                           : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        if (f->index >= d->formats.size()) return errno = EINVAL, -1;
        f->pixelformat = d->formats[f->index].fourcc;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        const Format* f = fmtOf(s->pixel_format);
        if (!f || s->index >= f->sizes.size()) return errno = EINVAL, -1;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {f->sizes[s->index].first, f->sizes[s->index].second};
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<v4l2_frmivalenum*>(arg);
        const Format* f = fmtOf(iv->pixel_format);
        if (!f || iv->index >= f->rates.size()) return errno = EINVAL, -1;
        iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        iv->discrete = {1, f->rates[iv->index]};
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        const Format* ff = fmtOf(f->fmt.pix.pixelformat);
        if (d->busy) return errno = EBUSY, -1;
        if (!ff) return errno = EINVAL, -1;
        o.fourcc = f->fmt.pix.pixelformat;
        o.width = f->fmt.pix.width;
        o.height = f->fmt.pix.height;
        f->fmt.pix.bytesperline = o.fourcc == V4L2_PIX_FMT_YUYV   ? o.width * 2
                                  : o.fourcc == V4L2_PIX_FMT_NV12 ? o.width
                                                                  : 0;
        chosenFourcc_ = o.fourcc;
        chosenW_ = o.width;
        chosenH_ = o.height;
        return 0;
    }
    case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        const auto& t = p->parm.capture.timeperframe;
        chosenRate_ = t.numerator ? t.denominator / t.numerator : 0;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        o.buffers.assign(r->count, std::vector<std::uint8_t>(std::size_t(o.width) * o.height * 2 + 4096));
        o.queued.assign(r->count, false);
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= o.buffers.size()) return errno = EINVAL, -1;
        b->length = static_cast<std::uint32_t>(o.buffers[b->index].size());
        b->m.offset = b->index * 0x100000u;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= o.buffers.size()) return errno = EINVAL, -1;
        o.queued[b->index] = true;
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (!o.streaming || d->frames.empty()) return errno = EAGAIN, -1;
        for (std::uint32_t i = 0; i < o.buffers.size(); ++i) {
            if (!o.queued[i]) continue;
            o.queued[i] = false;
            const auto& frame = d->frames[o.next++ % d->frames.size()];
            const std::size_t n = std::min(frame.size(), o.buffers[i].size());
            std::memcpy(o.buffers[i].data(), frame.data(), n);
            b->index = i;
            b->bytesused = d->claimedBytes ? d->claimedBytes : static_cast<std::uint32_t>(n);
            b->length = static_cast<std::uint32_t>(o.buffers[i].size());
            b->sequence = static_cast<std::uint32_t>(o.sequence++);
            b->flags = 0;
            return 0;
        }
        return errno = EAGAIN, -1;
    }
    case VIDIOC_STREAMON:
        o.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        o.streaming = false;
        return 0;
    default:
        return errno = ENOTTY, -1;
    }
}

void* FakeV4L2Camera::mmap(std::size_t length, int fd, off_t offset) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(fd);
    const std::size_t index = static_cast<std::size_t>(offset) / 0x100000u;
    if (it == open_.end() || index >= it->second.buffers.size() || length > it->second.buffers[index].size())
        return errno = EINVAL, MAP_FAILED;
    return it->second.buffers[index].data();
}

int FakeV4L2Camera::munmap(void*, std::size_t) {
    return 0;
}

int FakeV4L2Camera::poll(int fd, int timeoutMs) {
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(fd);
        if (it == open_.end() || !device(it->second.path)) return errno = ENODEV, -1;
    }
    // Roughly 30 frames a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 33)));
    return 1;
}

} // namespace divezuz::testing
