#include "tests/support/NginxRtmp.h"

#include "tests/support/Ports.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz::testing {

namespace fs = std::filesystem;

namespace {
constexpr const char* modulesDir = "/usr/lib/nginx/modules";

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

std::optional<std::vector<std::uint8_t>> makeSelfSignedCertificate(const fs::path& folder) {
    fs::create_directories(folder);
    auto key = folder / "key.pem", cert = folder / "cert.pem", der = folder / "cert.der";
    auto made =
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
             "-keyout", key.string(), "-out", cert.string()});
    if (made.exitCode != 0) return std::nullopt;
    auto converted = run({"openssl", "x509", "-in", cert.string(), "-outform", "DER", "-out", der.string()});
    if (converted.exitCode != 0) return std::nullopt;
    return readBytes(der);
}

NginxRtmp::NginxRtmp(Options options, std::vector<std::string> moreApplications)
    : options_(std::move(options)), moreApplications_(std::move(moreApplications)) {
    const fs::path dir = dir_.path();
    fs::create_directories(dir / "logs");
    fs::create_directories(dir / "rec");
    // nginx's workers may run as another user; the record folder must take their files either way.
    fs::permissions(dir / "rec", fs::perms::all);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (options_.tls && !makeSelfSignedCertificate(dir)) {
        error_ = "openssl could not make a certificate";
        return;
    }
    rtmpPort_ = freeLoopbackPort();
    if (options_.tls) rtmpsPort_ = freeLoopbackPort();

    std::string conf;
    conf += fmt::format("load_module {}/ngx_rtmp_module.so;\n", modulesDir);
    if (options_.tls) conf += fmt::format("load_module {}/ngx_stream_module.so;\n", modulesDir);
    if (::geteuid() == 0) conf += "user root;\n"; // tests run as root; keep the workers able to write
    conf += fmt::format("worker_processes 1;\npid {0}/nginx.pid;\nerror_log {0}/logs/error.log info;\n"
                        "daemon off;\nevents {{ worker_connections 64; }}\n",
                        dir.string());
    std::string applications;
    auto names = moreApplications_;
    names.insert(names.begin(), options_.application);
    for (const auto& name : names)
        applications += fmt::format(
            "    application {0} {{\n      live on; {1}\n"
            "      allow publish 127.0.0.1; deny publish all; allow play 127.0.0.1; deny play all;\n"
            "    }}\n",
            name,
            options_.record ? fmt::format("record all; record_path {}/rec; record_unique on;", dir.string())
                            : "record off;");
    conf += fmt::format("rtmp {{\n  access_log {0}/logs/rtmp_access.log;\n  server {{\n"
                        "    listen 127.0.0.1:{1}; chunk_size 4096;\n{2}  }}\n}}\n",
                        dir.string(), rtmpPort_, applications);
    if (options_.tls)
        conf += fmt::format("stream {{\n  server {{ listen 127.0.0.1:{1} ssl; ssl_certificate {0}/cert.pem;\n"
                            "    ssl_certificate_key {0}/key.pem; ssl_protocols TLSv1.2 TLSv1.3;\n"
                            "    proxy_pass 127.0.0.1:{2}; }}\n}}\n",
                            dir.string(), rtmpsPort_, rtmpPort_);
    writeFile(dir / "nginx.conf", conf);
    launch();
}

void NginxRtmp::launch() {
    const fs::path dir = dir_.path();
    process_ = std::make_unique<Process>(std::vector<std::string>{"nginx", "-p", dir.string(), "-e",
                                                                  (dir / "logs/error.log").string(), "-c",
                                                                  (dir / "nginx.conf").string()},
                                         std::map<std::string, std::string>{}, dir / "logs/stdout.log");
    bool listening = waitForLoopbackPort(rtmpPort_) && (!options_.tls || waitForLoopbackPort(rtmpsPort_));
    if (!listening || !process_->running()) error_ = "nginx did not start: " + log();
}

NginxRtmp::~NginxRtmp() {
    stop();
}

std::string NginxRtmp::serverURL(bool secure) const {
    return fmt::format("{}://127.0.0.1:{}/{}", secure ? "rtmps" : "rtmp", secure ? rtmpsPort_ : rtmpPort_,
                       options_.application);
}

std::vector<std::uint8_t> NginxRtmp::certificateDER() const {
    return options_.tls ? readBytes(dir_ / "cert.der") : std::vector<std::uint8_t>{};
}

void NginxRtmp::stop() {
    if (process_ && process_->running()) process_->stop(SIGQUIT, std::chrono::seconds(10));
}

void NginxRtmp::kill() {
    if (process_ && process_->running()) process_->stop(SIGKILL);
}

bool NginxRtmp::restart() {
    stop();
    error_.clear();
    launch();
    return ok();
}

std::vector<fs::path> NginxRtmp::recordings(const std::string& streamKey) const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "rec", ec))
        if (e.path().filename().string().starts_with(streamKey + "-")) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

std::string NginxRtmp::log() const {
    auto text = readFile(dir_ / "logs/error.log") + readFile(dir_ / "logs/stdout.log");
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

std::vector<FlvTag> readFlvTags(const fs::path& file) {
    auto bytes = readBytes(file);
    std::vector<FlvTag> tags;
    if (bytes.size() < 13 || bytes[0] != 'F' || bytes[1] != 'L' || bytes[2] != 'V') return tags;
    auto be = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | bytes[at + i];
        return v;
    };
    std::size_t at = be(5, 4) + 4; // header, then the first previous-tag-size
    while (at + 11 <= bytes.size()) {
        FlvTag tag;
        tag.type = bytes[at] & 0x1F;
        std::uint32_t size = be(at + 1, 3);
        tag.timestamp = be(at + 4, 3) | (std::uint32_t(bytes[at + 7]) << 24);
        if (at + 11 + size > bytes.size()) break;
        tag.body.assign(bytes.begin() + at + 11, bytes.begin() + at + 11 + size);
        tags.push_back(std::move(tag));
        at += 11 + size + 4;
    }
    return tags;
}

fs::path makeTestClip(const fs::path& folder, double seconds, const std::string& size, int videoKbps) {
    auto out = folder / "clip.flv";
    auto length = fmt::format("{}", seconds);
    auto made = run({"ffmpeg",    "-v",       "error",    "-y",
                     "-f",        "lavfi",    "-i",       "testsrc2=size=" + size + ":rate=30",
                     "-f",        "lavfi",    "-i",       "sine=frequency=1000:sample_rate=48000",
                     "-t",        length,     "-c:v",     "libx264",
                     "-preset",   "veryfast", "-b:v",     std::to_string(videoKbps) + "k",
                     "-g",        "60",       "-pix_fmt", "yuv420p",
                     "-c:a",      "aac",      "-ac",      "2",
                     "-b:a",      "160k",     "-f",       "flv",
                     out.string()});
    return made.exitCode == 0 ? out : fs::path{};
}

const ProbedStream* ProbeResult::stream(const std::string& type) const {
    for (const auto& s : streams)
        if (s.type == type) return &s;
    return nullptr;
}

ProbeResult probeMedia(const fs::path& file) {
    auto probed = run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                       "format=duration:stream=codec_type,codec_name,nb_read_packets", "-of", "default=nw=1",
                       file.string()});
    ProbeResult result;
    if (probed.exitCode != 0) return result;
    std::istringstream lines(probed.output);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == line.npos) continue;
        auto key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            result.streams.push_back({"", value, 0});
        else if (key == "codec_type" && !result.streams.empty())
            result.streams.back().type = value;
        // A file still being written reads "N/A" where ffprobe cannot tell yet: that is no number.
        else if (key == "nb_read_packets" && !result.streams.empty())
            std::from_chars(value.data(), value.data() + value.size(), result.streams.back().packets);
        else if (key == "duration")
            std::from_chars(value.data(), value.data() + value.size(), result.duration);
    }
    result.ok = true;
    return result;
}

} // namespace divezuz::testing
