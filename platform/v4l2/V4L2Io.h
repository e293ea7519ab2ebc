#pragma once
/// The few system calls a camera needs, behind one interface so that tests can stand in a camera.
/// Calls return what the system calls return and leave their error in errno.

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace divezuz {

class V4L2Io {
public:
    /// One capture node: its stable id (the /dev/v4l/by-id link, else the node path) and its path.
    struct Node {
        std::string id;
        std::string path;
    };

    virtual ~V4L2Io() = default;
    virtual std::vector<Node> nodes() = 0;
    virtual int open(const std::string& path) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    /// > 0 when a buffer is ready, 0 on time-out, -1 on error.
    virtual int poll(int fd, int timeoutMs) = 0;

    /// The computer's own devices.
    static std::shared_ptr<V4L2Io> system();
};

} // namespace divezuz
