/*
 * Makes deterministic test media in memory and reads finished files back through the ffprobe and
 * ffmpeg command-line tools. A synthetic picture and a sine tone per track go through the real
 * encoders, whose packets are collected per stream and can then be merged by decode time to feed a
 * recorder. Video is encoded to the end before the audio starts, yet both are stamped from the
 * same origin, so they line up. On the reading side a tool's text output is turned into plain
 * structs and numbers, with NaN standing for a time that was not reported.
 */
#pragma once
// Real encoded media for recording tests (x264 video, AAC audio on a host-clock timeline) and an
// ffprobe reading of the files they produce.
#include "VavirAzozuzOda/encoding/AACEncoder.h"
#include "VavirAzozuzOda/encoding/VideoEncoder.h"
#include "tests/support/Process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace divezuz::testing {

using PacketRef = std::shared_ptr<const EncodedPacket>;

struct EncodedMedia {
    std::vector<PacketRef> video;
    // Indexed from zero, while the track names count from one: audio[0] holds the packets of "A1".
    std::vector<std::vector<PacketRef>> audio;
    /// Every packet in decode order, video before audio at equal times.
    std::vector<PacketRef> merged() const {
        std::vector<PacketRef> all = video;
        for (const auto& track : audio)
            all.insert(all.end(), track.begin(), track.end());
        // Stability settles ties by insertion order: video first, then the lower audio track.
        std::stable_sort(all.begin(), all.end(),
                         [](const PacketRef& a, const PacketRef& b) { return a->dts < b->dts; });
        return all;
    }
};

// The buffer holds w * h luma bytes followed by half as many chroma bytes, 345600 in all for 640 x
// 360. The same index and size give the same picture.
inline VideoFrame recordingTestFrame(int index, int w, int h) {
    auto planes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint32_t seed = 777u + static_cast<std::uint32_t>(index);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The unsigned arithmetic wraps, which is well defined. Its top byte adds 0 to 7 of
            // noise to a moving gradient of 0 to 199, so luma stays within 16 to 222.
            seed = seed * 1664525u + 1013904223u;
            (*planes)[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(16 + ((x + 2 * y + 6 * index) % 200) + ((seed >> 24) & 7));
        }
    // 128 is neutral chroma, so the picture is grey.
    std::fill(planes->begin() + static_cast<std::ptrdiff_t>(w) * h, planes->end(), 128);
    // Both plane pointers point into the one buffer, so the shared pointer travels with them.
    return VideoFrame{w, h, planes->data(), w, planes->data() + static_cast<std::size_t>(w) * h, w, planes};
}

/// `seconds` of 30 fps video (key frames every `keyframeSeconds`) and `audioTracks` AAC tracks, all
/// starting at host time `origin` seconds.
inline EncodedMedia encodeMedia(double seconds, int audioTracks = 2, double keyframeSeconds = 1.0,
                                double origin = 1000.0, VideoCodec codec = VideoCodec::h264, int width = 640,
                                int height = 360) {
    EncodedMedia media;
    constexpr int fps = 30;
    EncodingProfile profile{
        "E1", CanvasID::landscape, codec, width, height, fps, 800, keyframeSeconds, RateControl::cbr, 0.65,
        false};
    auto encoder = VideoEncoder::create(profile);
    // Failure shows as media without video packets, which callers have to check.
    if (!encoder) return media;
    std::mutex lock;
    (*encoder)->setOnPacket([&](PacketRef p) {
        std::lock_guard guard(lock);
        media.video.push_back(std::move(p));
    });
    // Rounded, so that a product just under a whole number does not lose a frame; 12 seconds give
    // 360.
    const int frames = static_cast<int>(std::lround(seconds * fps));
    for (int i = 0; i < frames; ++i) {
        // The encoder refuses frames beyond its short backlog, which a live canvas's pace never fills.
        while ((*encoder)->queueDepth() >= (*encoder)->backlogLimit())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*encoder)->encodeAsync(
            recordingTestFrame(i, width, height),
            MediaTime::make(static_cast<std::int64_t>(std::lround(origin * fps)) + i, fps), i);
    }
    (*encoder)->flush();
    (*encoder)->invalidate();
    // Sized before the loop because each callback holds a reference to its element. If an encoder
    // cannot be created, the video and earlier tracks are still returned, with the remaining
    // tracks empty.
    media.audio.resize(static_cast<std::size_t>(audioTracks));
    for (int t = 0; t < audioTracks; ++t) {
        auto aac = AACEncoder::create(AudioTrackProfile("A" + std::to_string(t + 1), 48000, 2, 128, t + 1));
        if (!aac) return media;
        auto& out = media.audio[static_cast<std::size_t>(t)];
        (*aac)->setOnPacket([&](PacketRef p) { out.push_back(std::move(p)); });
        // The division truncates and the extra blocks run past the end: 12 seconds give 562 + 3 =
        // 565 blocks, about 12.05 seconds. The surplus is trimmed below.
        const int blocks = static_cast<int>(seconds * 48000 / 1024) + 3;
        std::vector<float> pcm(2048);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 1024; ++i) {
                // The phase comes from the sample's position in the whole track, so the tone has
                // no jump between blocks. Track 0 sounds at 440 Hz, track 1 at 880 Hz.
                const float v = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * (440.0 * (t + 1)) *
                                                                   (b * 1024 + i) / 48000));
                pcm[static_cast<std::size_t>(2 * i)] = pcm[static_cast<std::size_t>(2 * i + 1)] = v;
            }
            (*aac)->append(pcm.data(), 1024,
                           MediaTime::make(static_cast<std::int64_t>(origin * 48000) + b * 1024, 48000));
        }
        // Keep only what the video covers, as a mixer running beside the canvas would deliver.
        std::erase_if(out, [&](const PacketRef& p) { return p->pts.seconds() >= origin + seconds; });
    }
    return media;
}

struct ProbedTrack {
    std::string type, codec, title;
    std::int64_t packets = 0;
    // NaN fails every tolerance check, so a missing time cannot pass for zero.
    double start = NAN, duration = NAN;
};
struct Probed {
    bool ok = false;
    std::string errors;
    double start = NAN, duration = NAN;
    std::vector<ProbedTrack> tracks;
    const ProbedTrack* track(const std::string& type, int nth = 0) const {
        // The countdown moves only on a matching type: track("audio", 1) passes over the first
        // audio track and returns the second. The pointer refers into `tracks` and lasts only as
        // long as that vector is unchanged.
        for (const auto& t : tracks)
            if (t.type == type && nth-- == 0) return &t;
        return nullptr;
    }
};

inline double jsonNumber(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return NAN;
    const auto& v = j[key];
    // ffprobe writes times in its JSON as quoted text, hence the conversion from a string.
    if (v.is_string()) return std::stod(v.get<std::string>());
    return v.is_number() ? v.get<double>() : NAN;
}

/// ffprobe's reading of `file`. With `decode`, every stream is decoded too, and what the decoders
/// report is in `errors` beside the reader's complaints: one process where a probe and a decode took two.
inline Probed probeFile(const std::filesystem::path& file, bool decode = false) {
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-count_packets"};
    if (decode) argv.emplace_back("-count_frames");
    for (const char* argument :
         {"-show_entries",
          "format=start_time,duration:stream=codec_type,codec_name,nb_read_packets,start_time,duration:"
          "stream_tags=handler_name",
          "-of", "json"})
        argv.emplace_back(argument);
    argv.push_back(file.string());
    auto r = run(argv);
    Probed p;
    // Complaints can come ahead of the JSON in the captured output, so the first brace divides the
    // two.
    const auto brace = r.output.find('{');
    if (r.exitCode != 0 || brace == std::string::npos) {
        p.errors = r.output;
        return p;
    }
    p.errors = r.output.substr(0, brace);
    auto j = nlohmann::json::parse(r.output.substr(brace), nullptr, false);
    // Parsing is told not to throw; broken JSON leaves `ok` false, with the text before the brace
    // in `errors`.
    if (j.is_discarded()) return p;
    p.ok = true;
    p.start = jsonNumber(j["format"], "start_time");
    p.duration = jsonNumber(j["format"], "duration");
    for (const auto& s : j["streams"]) {
        ProbedTrack t;
        t.type = s.value("codec_type", "");
        t.codec = s.value("codec_name", "");
        t.packets = static_cast<std::int64_t>(jsonNumber(s, "nb_read_packets"));
        t.start = jsonNumber(s, "start_time");
        t.duration = jsonNumber(s, "duration");
        if (s.contains("tags")) t.title = s["tags"].value("handler_name", "");
        p.tracks.push_back(t);
    }
    return p;
}

/// Presentation times (seconds) of one stream's packets, in file order.
inline std::vector<double> packetTimes(const std::filesystem::path& file, const std::string& stream) {
    auto r = run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                  "-of", "csv=p=0", file.string()});
    std::vector<double> times;
    std::size_t pos = 0;
    while (pos < r.output.size()) {
        auto end = r.output.find('\n', pos);
        if (end == std::string::npos) end = r.output.size();
        auto line = r.output.substr(pos, end - pos);
        // A packet without a presentation time is printed as N/A, which std::stod would throw on.
        if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
        pos = end + 1;
    }
    // Reordered frames are stored in decode order, so sorting is what makes the differences
    // between neighbours real gaps in presentation.
    std::sort(times.begin(), times.end());
    return times;
}

/// Decodes every stream; the errors ffmpeg reports (empty when clean).
inline std::string decodeErrors(const std::filesystem::path& file) {
    // Mapping input 0 takes all its streams, where ffmpeg would otherwise choose one per type; the
    // null output discards what was decoded.
    auto r = run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0", "-f", "null", "-"});
    // A failed run yields text even if ffmpeg printed nothing, so an empty result also means exit
    // code 0.
    return r.exitCode == 0 ? r.output : "exit " + std::to_string(r.exitCode) + ": " + r.output;
}

} // namespace divezuz::testing
