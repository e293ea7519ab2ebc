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
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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
    /// Frames whose decoded picture is byte for byte the one before (framemd5).
    int identical = 0;
    /// Frames ffmpeg's mpdecimate drops as (nearly) the one before: a repeat the encoder refined a
    /// little still counts here.
    int nearlyIdentical = 0;
    /// File seconds of the identical frames.
    std::vector<double> identicalAt;
    std::string error;
};

/// Counts repeats in `file`, over the file seconds [from, to) when given.
inline RecordedRepeats countRecordedRepeats(const std::filesystem::path& file, double from = 0,
                                            double to = INFINITY) {
    RecordedRepeats r;
    std::vector<std::string> window;
    if (from > 0) window.insert(window.end(), {"-ss", std::to_string(from)});
    if (std::isfinite(to)) window.insert(window.end(), {"-t", std::to_string(to - std::max(from, 0.0))});
    const auto sums = file.parent_path() / (file.stem().string() + ".framemd5");
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), window.begin(), window.end());
    argv.insert(argv.end(), {"-i", file.string(), "-map", "0:v:0", "-vsync", "passthrough", "-f", "framemd5",
                             sums.string()});
    auto md5 = testing::run(argv, std::chrono::seconds(600));
    if (md5.exitCode != 0) {
        r.error = md5.output;
        return r;
    }
    std::ifstream in(sums);
    std::string previous;
    double timeBase = 1.0 / 30;
    for (std::string line; std::getline(in, line);) {
        // "#tb 0: 1/30": the unit of the times that follow.
        if (line.starts_with("#tb 0:")) {
            const auto slash = line.find('/');
            if (slash != std::string::npos)
                timeBase = std::atof(line.c_str() + 6) / std::max(1.0, std::atof(line.c_str() + slash + 1));
        }
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, md5
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 6) continue;
        const std::string sum = fields[5].substr(fields[5].find_first_not_of(' '));
        if (sum == previous) {
            ++r.identical;
            r.identicalAt.push_back(std::max(from, 0.0) + std::atof(fields[2].c_str()) * timeBase);
        }
        previous = sum;
        ++r.frames;
    }
    // mpdecimate keeps a frame unless it is close to the last one kept: the frames it drops.
    argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), window.begin(), window.end());
    argv.insert(argv.end(), {"-i", file.string(), "-map", "0:v:0", "-vf", "mpdecimate", "-vsync",
                             "passthrough", "-f", "framemd5", sums.string()});
    auto decimated = testing::run(argv, std::chrono::seconds(600));
    if (decimated.exitCode != 0) {
        r.error = decimated.output;
        return r;
    }
    std::ifstream kept(sums);
    int keptFrames = 0;
    for (std::string line; std::getline(kept, line);)
        if (!line.empty() && line[0] != '#') ++keptFrames;
    r.nearlyIdentical = r.frames - keptFrames;
    return r;
}

} // namespace divezuz::bench
