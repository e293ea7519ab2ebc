#include "platform/image/ImageLog.h"

#include "platform/log/LogSink.h"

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
    writeLog(LogLevel::Error, kLogSubsystem, "image", message);
}

} // namespace divezuz
