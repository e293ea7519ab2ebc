#pragma once
/// A stand-in for UVC cameras behind the V4L2 seam: answers the ioctls a capture makes and hands out
/// prepared frames in a loop. Cameras can refuse opening, be busy, or be unplugged and replugged.

#include "platform/v4l2/V4L2Io.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace divezuz::testing {

class FakeV4L2Camera final : public V4L2Io {
public:
    struct Format {
        std::uint32_t fourcc;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        std::vector<std::uint32_t> rates; ///< frames per second offered at every size
    };
    struct Device {
        std::string id, path, card, driver = "uvcvideo";
        std::vector<Format> formats;
        std::vector<std::vector<std::uint8_t>> frames; ///< handed out in a loop
        int openErrno = 0;                             ///< e.g. EACCES
        bool busy = false;                             ///< another program streams from it (EBUSY)
        bool metadataOnly = false;
        /// Reported as bytesused instead of the frame's size when set (to lie about it).
        std::uint32_t claimedBytes = 0;
    };

    void add(Device device);
    /// The device stops answering (ENODEV) and leaves the node list, or comes back.
    void unplug(const std::string& id);
    void replug(const std::string& id);

    /// What the capture chose.
    std::uint32_t chosenFourcc() const { return chosenFourcc_; }
    std::pair<std::uint32_t, std::uint32_t> chosenSize() const { return {chosenW_, chosenH_}; }
    std::uint32_t chosenRate() const { return chosenRate_; }
    int openCount() const { return opens_; }

    std::vector<Node> nodes() override;
    int open(const std::string& path) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(std::size_t length, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(int fd, int timeoutMs) override;

private:
    struct Open {
        std::string path;
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<bool> queued;
        std::size_t next = 0;
        std::uint64_t sequence = 0;
        bool streaming = false;
        std::uint32_t fourcc = 0, width = 0, height = 0;
    };
    Device* device(const std::string& path);

    std::mutex mutex_;
    std::vector<Device> devices_;
    std::map<std::string, bool> unplugged_;
    std::map<int, Open> open_;
    int nextFd_ = 100;
    std::atomic<std::uint32_t> chosenFourcc_{0}, chosenW_{0}, chosenH_{0}, chosenRate_{0};
    std::atomic<int> opens_{0};
};

} // namespace divezuz::testing
