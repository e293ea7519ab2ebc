#pragma once
/// One V4L2 camera streaming through memory-mapped buffers. Picks NV12, else YUYV, else MJPEG, at
/// the largest size up to 1920 × 1080 and the fastest rate up to 30 frames a second, and hands out
/// '420v' frames.

#include "platform/image/PixelBuffer.h"
#include "platform/v4l2/V4L2Io.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace divezuz {

struct V4L2Error {
    enum class Kind {
        unavailable,  ///< missing, busy, or not a camera we can stream from
        denied,       ///< the node refuses this user
        disconnected, ///< gone while streaming
    };
    Kind kind;
    std::string detail;
};

struct V4L2CameraInfo {
    std::string id;     ///< by-id link, else the node path
    std::string path;   ///< the node
    std::string name;   ///< the driver's card name
    std::string driver; ///< the driver's name
};

class V4L2Camera {
public:
    /// Capture nodes that stream video, in node order.
    static std::vector<V4L2CameraInfo> list(V4L2Io& io);
    /// True when there are capture nodes and every one refuses this user.
    static bool everyNodeRefuses(V4L2Io& io);

    static std::expected<std::unique_ptr<V4L2Camera>, V4L2Error> open(std::shared_ptr<V4L2Io> io,
                                                                      const V4L2CameraInfo& camera);
    ~V4L2Camera();
    V4L2Camera(const V4L2Camera&) = delete;
    V4L2Camera& operator=(const V4L2Camera&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    /// The fourcc the camera delivers.
    std::uint32_t pixelFormat() const { return fourcc_; }
    double framesPerSecond() const { return fps_; }

    /// Waits up to `timeoutMs` for a frame; null on time-out or for a frame that cannot be decoded
    /// (dropped). `disconnected` when the camera went away.
    std::expected<PixelBufferRef, V4L2Error> nextFrame(int timeoutMs);

private:
    struct Decoder;
    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
    };
    V4L2Camera() = default;
    PixelBufferRef convert(const std::uint8_t* data, std::size_t size);

    std::shared_ptr<V4L2Io> io_;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    std::uint32_t fourcc_ = 0;
    std::uint32_t bytesPerLine_ = 0;
    double fps_ = 0;
    bool streaming_ = false;
    std::vector<Mapping> buffers_;
    std::unique_ptr<Decoder> decoder_;
};

} // namespace divezuz
