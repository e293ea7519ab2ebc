// Plays the phone's side of the companion link on loopback for tests: listens, answers each connection
// with the next line of a script, and logs every control message it receives.
//
//   zaduda_test_peer --port-file FILE --log FILE --script FILE [--features a,b]
//
// Script: one line per accepted connection (the last line serves every later one), actions separated
// by spaces, run in order; when they run out the connection stays open until the studio closes it.
//   hello | caps | info:<wifi|wired|unknown> | garbage:<bytes> | sleep:<ms> | close | cut
//   nopps                        later clips leave the picture parameter sets out of key frames
//   skipkey                      the next clip starts after its first key frame
//   clip:<file>:<avc|hevc>:<orientation>:<fps>   a raw Annex B file, one frame per access unit (fps 0: no
//   pacing) tone:<ms>                    1 kHz tone in 20 ms frames sent with up to ±8 ms of jitter
//   waitfor:<message>:<ms>       waits until that control message has arrived (or the time is up)
//
// It frames everything itself, independently of the studio's own code.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Both the script running on the main thread and the reader thread write log lines, so this lock
// keeps each line whole.
std::mutex logMutex;
std::ofstream logFile;
void log(const std::string& line) {
    std::lock_guard lock(logMutex);
    // std::endl flushes after every line, so a test can follow the log while the process is still
    // running.
    logFile << line << std::endl;
}

// Appends the value most significant byte first, so 1 becomes 00 00 00 01. That is the byte order
// of the frame header and also happens to spell a four-byte start code.
void put32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(std::uint8_t(v >> s));
}

// Wraps a payload in an eight-byte header of type and length. The length leaves out the header
// itself: 1920 payload bytes announce 1920 and take 1928 on the wire.
Bytes frame(std::uint32_t type, const Bytes& payload) {
    Bytes out;
    put32(out, type);
    put32(out, std::uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// send may accept just part of the data, so this loops until all of it is handed over.
// MSG_NOSIGNAL turns a write to a closed connection into a false result, where SIGPIPE would
// otherwise end the process.
bool sendAll(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += std::size_t(n);
    }
    return true;
}

// One NAL unit without its start code; bytes begins at the NAL header, which type is read from.
struct Unit {
    Bytes bytes;
    int type = 0;
};

/// NAL units of an Annex B file, whatever the length of its start codes.
std::vector<Unit> units(const Bytes& s, bool hevc) {
    std::vector<std::size_t> starts; // first byte after each start code
    // Written as i + 3 <= size because size - 3 would wrap around for a file shorter than three
    // bytes.
    for (std::size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3), i += 2;
    std::vector<Unit> out;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Stops before the next 00 00 01, then trims trailing zeros, which also removes the extra
        // zero of a four-byte start code. In 00 00 01 65 AA 00 00 00 01 41 the starts are 3 and 9,
        // end goes from 6 to 5, and the first unit is 65 AA.
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (end > starts[k] && s[end - 1] == 0)
            --end;
        // Two start codes in a row leave nothing between them. Dropping that empty unit is what
        // makes reading bytes[0] below valid.
        if (end <= starts[k]) continue;
        Unit u{Bytes(s.begin() + std::ptrdiff_t(starts[k]), s.begin() + std::ptrdiff_t(end)), 0};
        // HEVC keeps the type in the six bits above the lowest one, H.264 in the low five: 0x26
        // gives 19 in HEVC, 0x65 gives 5 in H.264.
        u.type = hevc ? (u.bytes[0] >> 1) & 0x3F : u.bytes[0] & 0x1F;
        out.push_back(std::move(u));
    }
    return out;
}

// Tells coded slices from parameter sets and other side data: types 0 to 31 in HEVC, 1 to 5 in
// H.264.
bool isPicture(const Unit& u, bool hevc) {
    return hevc ? u.type < 32 : (u.type >= 1 && u.type <= 5);
}
// Tests the top bit after the NAL header, which is two bytes long in HEVC and one in H.264. HEVC
// has a first-slice flag there; H.264 has the first macroblock number, whose value 0 is coded as a
// single 1 bit. A unit too short to hold that byte counts as not first.
bool firstSliceOfPicture(const Unit& u, bool hevc) {
    return hevc ? u.bytes.size() > 2 && (u.bytes[2] & 0x80) : u.bytes.size() > 1 && (u.bytes[1] & 0x80);
}

/// Access units: a new one starts at a parameter set or other non-picture unit after a picture, or at
/// the first slice of a picture.
std::vector<std::vector<Unit>> accessUnits(const std::vector<Unit>& all, bool hevc) {
    std::vector<std::vector<Unit>> out;
    bool havePicture = false;
    for (const auto& u : all) {
        const bool picture = isPicture(u, hevc);
        // SPS, PPS, key slice, next slice gives two groups: the parameter sets wait for the
        // picture that follows them, and the next first slice opens the second group. Further
        // slices of the same picture fail the first-slice test and stay with it.
        if (out.empty() || (havePicture && (!picture || firstSliceOfPicture(u, hevc)))) {
            out.emplace_back();
            havePicture = false;
        }
        out.back().push_back(u);
        havePicture = havePicture || picture;
    }
    return out;
}

// One key slice is enough: types 16 to 21 in HEVC, the random access pictures, or type 5 in H.264.
bool isKey(const std::vector<Unit>& au, bool hevc) {
    for (const auto& u : au)
        if (hevc ? (u.type >= 16 && u.type <= 21) : u.type == 5) return true;
    return false;
}

// Shared by the reader thread, which fills it, and the script, which waits on it. The mutex guards
// received and closed; fd is set before the reader starts and stays unchanged.
struct Connection {
    int fd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> received; // control message name → count
    bool closed = false;
};

// Runs on its own thread for the life of the connection, so incoming data is drained and logged
// even while the script sleeps or sends.
void reader(Connection& c, int number) {
    Bytes buffer;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        // Zero means the other side closed and a negative value is an error. The shutdown in main
        // also ends the wait here.
        if (n <= 0) break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        // One recv can bring several frames or part of one, so complete frames are taken off the
        // front and the remainder waits for more data.
        while (buffer.size() >= 8) {
            const std::uint32_t type =
                std::uint32_t(buffer[0]) << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3];
            const std::uint32_t length =
                std::uint32_t(buffer[4]) << 24 | buffer[5] << 16 | buffer[6] << 8 | buffer[7];
            if (buffer.size() < 8 + std::size_t(length)) break;
            const std::string payload(buffer.begin() + 8, buffer.begin() + 8 + length);
            buffer.erase(buffer.begin(), buffer.begin() + 8 + length);
            // Frames of other types are already removed from the buffer here, so they are skipped
            // without disturbing the framing.
            if (type != 2) continue;
            // Logged before it is counted, so once waitfor sees the message its line is already in
            // the log.
            log("control " + std::to_string(number) + " " + payload);
            // The message's name is its only key.
            const auto open = payload.find('"'), close = payload.find('"', open + 1);
            // Takes the text between the first two quotes: {"requestKeyFrame":{}} gives
            // requestKeyFrame. A payload without quotes is counted under the empty name.
            const std::string name =
                open == std::string::npos ? "" : payload.substr(open + 1, close - open - 1);
            std::lock_guard lock(c.mutex);
            ++c.received[name];
            c.changed.notify_all();
        }
    }
    // Wakes a script blocked in waitfor or in its final wait, which would otherwise not learn that
    // the connection ended.
    std::lock_guard lock(c.mutex);
    c.closed = true;
    c.changed.notify_all();
}

// A file that cannot be opened reads as empty, so a clip made from it sends nothing and logs 0
// frames.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Neighbouring separators yield empty parts, which callers skip where needed; an empty string
// yields no parts at all.
std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, by))
        out.push_back(part);
    return out;
}

struct Options {
    std::string features;
};

/// Runs one connection's script; false when the connection should end.
void play(Connection& c, const std::string& line, const Options& options, int number) {
    // noPPS stays set for the rest of the connection, while skipKey is used up by the next clip.
    bool noPPS = false, skipKey = false;
    // Seeded with the connection number, so the same connection gets the same jitter on each run.
    std::mt19937 random(number);
    for (const auto& action : split(line, ' ')) {
        if (action.empty()) continue;
        // Spaces and colons are separators, so a clip's path can contain neither. An action with
        // too few arguments matches no branch and is logged as unknown.
        const auto args = split(action, ':');
        const std::string& verb = args[0];
        log("action " + std::to_string(number) + " " + action);
        if (verb == "hello") {
            std::string features;
            // Quotes each name for the JSON array: a,b becomes "a","b", and an empty list leaves
            // the array empty.
            for (const auto& f : split(options.features, ','))
                if (!f.empty()) features += (features.empty() ? "\"" : ",\"") + f + "\"";
            sendAll(c.fd,
                    frame(3, text(R"({"hello":{"_0":{"protocolVersion":2,"app":"Zaduda","appVersion":"3.1",)"
                                  R"("os":"iOS 18.2","supportedCodecs":["hevc","avc"],"features":[)" +
                                  features + "]}}}")));
        } else if (verb == "caps") {
            sendAll(c.fd, frame(3, text(R"({"capabilities":{"_0":{"availableCameras":[{"position":"wide",)"
                                        R"("maxZoomFactor":10,"minZoomFactor":1,"defaultZoomFactor":1,)"
                                        R"("hasOpticalStabilization":true,"maxISO":3200,"minISO":25,)"
                                        R"("supportedFormats":[{"resolution":"1080p","maxFrameRate":60}],)"
                                        R"("nativeZoomFactor":1}],"hasFlash":true,"hasTorch":true,)"
                                        R"("deviceModel":"Test Phone"}}})")));
        } else if (verb == "info" && args.size() > 1) {
            sendAll(c.fd, frame(3, text(R"({"connectionInfo":{"_0":")" + args[1] + "\"}}")));
        } else if (verb == "garbage" && args.size() > 1) {
            // Sent without a frame header, so a receiver at a frame boundary reads the first eight
            // bytes as a type and length of 0xFFFFFFFF.
            sendAll(c.fd, Bytes(std::size_t(std::stoul(args[1])), 0xFF));
        } else if (verb == "sleep" && args.size() > 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
        } else if (verb == "close") {
            return;
        } else if (verb == "cut") {
            // The header promises 1920 bytes, but just 100 of the 1928 go out: the header and 92
            // bytes of payload. The connection then ends in the middle of a frame.
            const Bytes whole = frame(4, Bytes(1920, 1));
            sendAll(c.fd, Bytes(whole.begin(), whole.begin() + 100));
            return;
        } else if (verb == "nopps") {
            noPPS = true;
        } else if (verb == "skipkey") {
            skipKey = true;
        } else if (verb == "clip" && args.size() > 4) {
            const bool hevc = args[2] == "hevc";
            const double fps = std::stod(args[4]);
            // The whole file is parsed before start is taken, so the time this needs does not eat
            // into the pacing.
            const auto aus = accessUnits(units(readFile(args[1]), hevc), hevc);
            const auto start = Clock::now();
            std::size_t index = 0;
            bool started = !skipKey;
            skipKey = false;
            for (const auto& au : aus) {
                const bool key = isKey(au, hevc);
                // Drops the clip's first access unit without advancing index, so the following one
                // goes out as frame 0 with timestamp 0.
                if (!started) {
                    started = true;
                    continue;
                }
                Bytes bitstream;
                for (const auto& u : au) {
                    // 34 is the picture parameter set in HEVC and 8 in H.264. The key flag comes
                    // from the full access unit, so leaving the set out does not change it.
                    if (noPPS && u.type == (hevc ? 34 : 8)) continue;
                    // Each unit gets a four-byte start code here, whatever length the file used.
                    put32(bitstream, 1);
                    bitstream.insert(bitstream.end(), u.bytes.begin(), u.bytes.end());
                }
                // Microseconds from the frame number, not from the clock: frame 3 is 50000 at 60
                // fps. An unpaced clip is stamped as if it ran at 30 fps, which makes frame 3
                // 100000.
                const std::uint64_t timestamp = std::uint64_t(double(index) * 1e6 / (fps > 0 ? fps : 30));
                const std::string header =
                    "{\"timestamp\":" + std::to_string(timestamp) +
                    ",\"frameNumber\":" + std::to_string(index) +
                    ",\"width\":0,\"height\":0,\"dataSize\":" + std::to_string(bitstream.size()) +
                    ",\"isKeyFrame\":" + (key ? "true" : "false") + ",\"orientation\":\"" + args[3] +
                    "\",\"codec\":\"" + args[2] + "\"}";
                Bytes payload;
                // The JSON's length goes first so the receiver can find where it ends and the
                // bitstream begins.
                put32(payload, std::uint32_t(header.size()));
                payload.insert(payload.end(), header.begin(), header.end());
                payload.insert(payload.end(), bitstream.begin(), bitstream.end());
                // Each deadline is counted from the clip's start, so a slow send does not delay
                // all later frames; a frame already late goes out at once.
                if (fps > 0)
                    std::this_thread::sleep_until(
                        start + std::chrono::microseconds(std::int64_t(double(index) * 1e6 / fps)));
                if (!sendAll(c.fd, frame(1, payload))) return;
                ++index;
            }
            log("sent " + std::to_string(number) + " " + std::to_string(index) + " frames");
        } else if (verb == "tone" && args.size() > 1) {
            // Whole frames only: 50 ms gives 2 frames, and less than 20 ms gives none.
            const int frames = std::stoi(args[1]) / 20;
            const auto start = Clock::now();
            // In microseconds. Neighbouring deadlines are therefore 4 to 36 ms apart and stay in
            // order.
            std::uniform_int_distribution<int> jitter(-8000, 8000);
            // Carried over from frame to frame, so the sine has no jump at the frame borders.
            double phase = 0;
            for (int k = 0; k < frames; ++k) {
                Bytes pcm;
                // 960 samples at 48 kHz are 20 ms of one channel, or 1920 bytes.
                for (int i = 0; i < 960; ++i) {
                    const auto s = std::int16_t(std::lround(0.5 * 32767 * std::sin(phase)));
                    phase += 2 * M_PI * 1000 / 48000;
                    // Samples go out low byte first, unlike the frame headers. The unsigned cast
                    // keeps the bit pattern of negative values: -2 is sent as FE FF.
                    pcm.push_back(std::uint8_t(std::uint16_t(s) & 0xFF));
                    pcm.push_back(std::uint8_t(std::uint16_t(s) >> 8));
                }
                std::this_thread::sleep_until(start + std::chrono::microseconds(20000 * k + jitter(random)));
                if (!sendAll(c.fd, frame(4, pcm))) return;
            }
            log("sent " + std::to_string(number) + " " + std::to_string(frames) + " audio frames");
        } else if (verb == "waitfor" && args.size() > 2) {
            // Counts run from the start of the connection and are not used up, so a message that
            // came earlier satisfies this at once. The wait releases the mutex so the reader can
            // update them. After a timeout the script simply goes on.
            std::unique_lock lock(c.mutex);
            c.changed.wait_for(lock, std::chrono::milliseconds(std::stoi(args[2])),
                               [&] { return c.closed || c.received[args[1]] > 0; });
        } else {
            log("unknown action " + action);
        }
    }
    // With the script finished, returning now would make main shut the socket down, so this waits
    // until the reader has seen the end.
    std::unique_lock lock(c.mutex);
    c.changed.wait(lock, [&] { return c.closed; });
}

} // namespace

int main(int argc, char** argv) {
    std::string portFile, logPath, scriptPath;
    Options options;
    options.features = "requestKeyFrame";
    // Options are read in pairs; a last argument without a value is ignored, as are unknown names.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--port-file") portFile = value;
        if (key == "--log") logPath = value;
        if (key == "--script") scriptPath = value;
        // The word none offers an empty feature list in place of the default.
        if (key == "--features") options.features = value == "none" ? "" : value;
    }
    logFile.open(logPath, std::ios::app);
    std::vector<std::string> script;
    {
        std::ifstream in(scriptPath);
        for (std::string line; std::getline(in, line);)
            script.push_back(line);
    }
    // A missing or empty script acts as one blank line: connections are accepted and held open
    // with nothing sent. It also keeps script.size() - 1 valid below.
    if (script.empty()) script.push_back("");

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The zeroed port lets the system pick a free one, which getsockname reads back after the
    // bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    {
        std::ofstream out(portFile + ".tmp");
        out << ntohs(address.sin_port) << "\n";
    }
    // The port appears under its final name only after the temporary file is written and closed,
    // so a test polling for it does not read half a number. The socket is already listening by
    // then.
    std::rename((portFile + ".tmp").c_str(), portFile.c_str());

    // Connections are served one at a time; another one waits in the listen queue until the
    // current one is closed. Numbers start at 1 and tag the log lines.
    for (int number = 1;; ++number) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        // Turns off the batching of small writes, which could blur the timing of the paced frames.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        log("connection " + std::to_string(number));
        Connection c;
        c.fd = fd;
        std::thread read([&] { reader(c, number); });
        // With three script lines, connection 2 takes the second and connection 5 is held to the
        // third.
        play(c, script[std::min<std::size_t>(std::size_t(number - 1), script.size() - 1)], options, number);
        ::shutdown(fd, SHUT_RDWR);
        // The shutdown above unblocks recv, so this join can finish. The reader uses both c and
        // fd, so it must be done before the descriptor is closed and c goes out of scope.
        read.join();
        ::close(fd);
        log("closed " + std::to_string(number));
    }
}
