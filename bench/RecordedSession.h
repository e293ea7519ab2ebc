#pragma once
/// A running compositor's canvas recorded through a real session, as the studio records while live:
/// the mixer, the canvas's x264 encode and the recording that shares it, into a file; and the frames
/// of that file that repeat the one before, counted by ffmpeg.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/hostclock/HostClock.h"
#include "tests/support/Process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace divezuz::bench {

/// Host seconds of the first video packet the encode puts out: the recording's first key frame and so
/// the file's zero.
class FirstPicture final : public PacketSink {
public:
    std::string sinkID() const override { return "bench.first-picture"; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override {
        std::lock_guard lock(lock_);
        if (!seconds_ && packet->isVideo()) seconds_ = packet->pts.seconds();
    }
    std::optional<double> seconds() const {
        std::lock_guard lock(lock_);
        return seconds_;
    }

private:
    mutable std::mutex lock_;
    std::optional<double> seconds_;
};

/// Records `canvas` of a started compositor into `folder` from construction until `stop`.
class RecordedSession {
public:
    RecordedSession(Compositor& compositor, CanvasID canvas, CanvasOutputSettings output,
                    const std::filesystem::path& folder) {
        mixer_.start(HostClock::now());
        fanout_.add(first_);
        EncodingSettings settings;
        (canvas == CanvasID::vertical ? settings.vertical : settings.landscape) = output;
        session_ = StreamSession::make(SessionEngine{compositor, mixer_, fanout_}, settings, canvas);
        ok_ = session_->startRecording(RecordingConfig{folder, "Bench", {}}).has_value();
    }
    ~RecordedSession() {
        if (session_) stop();
        mixer_.stop();
    }
    RecordedSession(const RecordedSession&) = delete;
    RecordedSession& operator=(const RecordedSession&) = delete;

    bool ok() const { return ok_; }
    /// Host seconds the file's zero stands for, once its first picture is out.
    std::optional<double> fileZero() const { return first_->seconds(); }
    /// Waits until the file has its first picture (up to `limit`).
    bool waitForFirstPicture(std::chrono::seconds limit = std::chrono::seconds(30)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!fileZero() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fileZero().has_value();
    }
    /// Ends the session and its recording: the recording's files.
    std::vector<std::filesystem::path> stop() {
        auto done = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
        session_->stop(
            [done](std::vector<std::filesystem::path> files) { done->set_value(std::move(files)); });
        auto future = done->get_future();
        std::vector<std::filesystem::path> files;
        if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready) files = future.get();
        session_.reset();
        return files;
    }

private:
    AudioMixer mixer_;
    PacketFanout fanout_;
    std::shared_ptr<FirstPicture> first_ = std::make_shared<FirstPicture>();
    std::shared_ptr<StreamSession> session_;
    bool ok_ = false;
};

/// The decoded frames of a recording beside the one before each.
struct RecordedRepeats {
    int frames = 0;
    /// Frames ffmpeg's mpdecimate drops as the same picture as the last one it kept: a repeated canvas
    /// frame, which x264 refines a little and so never decodes byte for byte the same (a stream with a
    /// known repeat every tenth frame gave exactly those here, and none by checksum).
    int repeated = 0;
    /// Frames whose decoded picture is byte for byte the one before (framemd5).
    int identical = 0;
    /// File seconds of the repeated frames.
    std::vector<double> repeatedAt;
    std::string error;
};

/// Counts repeats in `file`, over the file seconds [from, to) when given; byte-identical ones too with
/// `checksums` (a second decode).
inline RecordedRepeats countRecordedRepeats(const std::filesystem::path& file, double from = 0,
                                            double to = INFINITY, bool checksums = true) {
    RecordedRepeats r;
    std::vector<std::string> window;
    if (from > 0) window.insert(window.end(), {"-ss", std::to_string(from)});
    if (std::isfinite(to)) window.insert(window.end(), {"-t", std::to_string(to - std::max(from, 0.0))});
    auto decode = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), window.begin(), window.end());
        head.insert(head.end(), {"-i", file.string(), "-map", "0:v:0", "-vsync", "passthrough"});
        head.insert(head.end(), tail.begin(), tail.end());
        return testing::run(head, std::chrono::seconds(600));
    };
    // mpdecimate tells, at debug level, what it does with each frame: "... keep pts:..." or
    // "... drop pts:512 pts_time:0.0333 ...".
    auto decimated = decode({"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "debug"},
                            {"-vf", "mpdecimate", "-f", "null", "-"});
    if (decimated.exitCode != 0) {
        r.error =
            decimated.output.substr(decimated.output.size() > 2000 ? decimated.output.size() - 2000 : 0);
        return r;
    }
    std::istringstream log(decimated.output);
    for (std::string line; std::getline(log, line);) {
        if (line.find("Parsed_mpdecimate") == std::string::npos) continue;
        const bool kept = line.find(" keep pts:") != std::string::npos;
        const bool dropped = line.find(" drop pts:") != std::string::npos;
        if (!kept && !dropped) continue;
        ++r.frames;
        if (!dropped) continue;
        ++r.repeated;
        const auto at = line.find("pts_time:");
        if (at != std::string::npos)
            r.repeatedAt.push_back(std::max(from, 0.0) + std::atof(line.c_str() + at + 9));
    }
    if (!checksums) return r;
    auto sums = decode({"ffmpeg", "-v", "error"}, {"-f", "framemd5", "-"});
    if (sums.exitCode != 0) {
        r.error = sums.output;
        return r;
    }
    std::istringstream lines(sums.output);
    std::string previous;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string sum = line.substr(line.find_last_of(", ") + 1);
        if (sum == previous) ++r.identical;
        previous = sum;
    }
    return r;
}

} // namespace divezuz::bench
