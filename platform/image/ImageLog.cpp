#include "platform/image/ImageLog.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace divezuz {

void logImageProblemOnce(const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        std::lock_guard lock(mutex);
        if (!seen.insert(message).second) return;
    }
    std::fprintf(stderr, "divezuz image: %s\n", message.c_str());
}

} // namespace divezuz
