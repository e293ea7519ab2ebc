#pragma once
/// Helpers shared by the dispatch tests.

#include "platform/log/LogSink.h"

#include <mutex>
#include <string>

namespace divezuz::testing {

/// Collects every log message (from any thread) while alive, instead of writing them out.
class CapturedLog {
public:
    CapturedLog() {
        setLogCaptureForTesting([this](const LogRecord& record) {
            std::lock_guard lock(mutex_);
            text_.append(record.category).append(": ").append(record.message).append("\n");
        });
    }
    ~CapturedLog() { setLogCaptureForTesting({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

} // namespace divezuz::testing
