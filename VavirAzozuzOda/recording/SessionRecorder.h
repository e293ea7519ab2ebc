#pragma once
/// What a stream session records through: a packet sink that pauses, resumes and finishes its files.

#include "VavirAzozuzOda/encoding/PacketSink.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class SessionRecorder : public PacketSink {
public:
    using FinishCompletion = std::function<void(std::vector<std::filesystem::path>)>;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isPaused() const = 0;
    /// Returns at once; the completion gets the files that exist, on any thread.
    virtual void finish(FinishCompletion completion) = 0;
    virtual std::int64_t bytesWritten() const = 0;
    /// Why the recording stopped writing, or could not finish a file, if it did (a full disk).
    virtual std::optional<std::string> failure() const { return std::nullopt; }
};

} // namespace divezuz
