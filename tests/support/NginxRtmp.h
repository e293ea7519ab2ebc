#pragma once
/// A private nginx with its RTMP module on 127.0.0.1 (and RTMPS through its stream module, with a
/// self-signed certificate made for the run) that records what is published, plus the media helpers
/// publishing tests need: an H.264 + AAC clip made by ffmpeg, an FLV tag reader and ffprobe.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::testing {

class NginxRtmp {
public:
    struct Options {
        bool tls = true;
        std::string application = "live";
        bool record = true; ///< record everything published into dir()/rec
    };

    /// Starts nginx and waits until it listens. `ok()` tells whether it did; `error()` says why not.
    explicit NginxRtmp(Options options) : NginxRtmp(std::move(options), {}) {}
    /// With further applications beside `options.application`, configured the same way.
    NginxRtmp(Options options, std::vector<std::string> moreApplications);
    NginxRtmp() : NginxRtmp(Options{}) {}
    ~NginxRtmp();
    NginxRtmp(const NginxRtmp&) = delete;
    NginxRtmp& operator=(const NginxRtmp&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    std::uint16_t rtmpPort() const { return rtmpPort_; }
    std::uint16_t rtmpsPort() const { return rtmpsPort_; }
    const std::string& application() const { return options_.application; }
    /// "rtmp://127.0.0.1:<port>/<app>" or the rtmps form.
    std::string serverURL(bool secure) const;
    /// The server's certificate, DER-encoded (empty without TLS).
    std::vector<std::uint8_t> certificateDER() const;
    std::filesystem::path certificatePEM() const { return dir_ / "cert.pem"; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    /// The master process (its workers share its process group); -1 before a start.
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    /// Stops nginx gracefully, so recordings are complete on disk. Idempotent.
    void stop();
    /// Stops at once (connections are dropped), like a server going away mid-stream.
    void kill();
    /// Starts the same server again on the same ports after `stop` or `kill`; false when it did not listen.
    bool restart();
    /// Recordings of a stream key, oldest first.
    std::vector<std::filesystem::path> recordings(const std::string& streamKey) const;
    /// The tail of nginx's error log, for failure messages.
    std::string log() const;

private:
    void launch();
    Options options_;
    std::vector<std::string> moreApplications_;
    TempDir dir_{"divezuz-nginx"};
    std::uint16_t rtmpPort_ = 0;
    std::uint16_t rtmpsPort_ = 0;
    std::unique_ptr<Process> process_;
    std::string error_;
};

/// Makes a self-signed certificate for 127.0.0.1/localhost with openssl; returns the DER bytes.
std::optional<std::vector<std::uint8_t>> makeSelfSignedCertificate(const std::filesystem::path& folder);

/// One tag of an FLV file: 8 audio, 9 video, 18 script data; the timestamp in milliseconds.
struct FlvTag {
    std::uint8_t type = 0;
    std::uint32_t timestamp = 0;
    std::vector<std::uint8_t> body;
};
/// Every tag of an FLV file; empty when the file cannot be read or is not FLV.
std::vector<FlvTag> readFlvTags(const std::filesystem::path& file);

/// An FLV file with `seconds` of 30 fps H.264 (with B-frames) and 48 kHz stereo AAC, made by ffmpeg in
/// `folder`. Empty path when ffmpeg failed.
std::filesystem::path makeTestClip(const std::filesystem::path& folder, double seconds,
                                   const std::string& size = "640x360", int videoKbps = 2500);

struct ProbedStream {
    std::string type;  ///< "video", "audio"
    std::string codec; ///< "h264", "aac", ...
    std::int64_t packets = 0;
};
struct ProbeResult {
    bool ok = false;
    double duration = 0;
    std::vector<ProbedStream> streams;
    const ProbedStream* stream(const std::string& type) const;
};
/// ffprobe's codecs, packet counts and duration of a media file.
ProbeResult probeMedia(const std::filesystem::path& file);

} // namespace divezuz::testing
