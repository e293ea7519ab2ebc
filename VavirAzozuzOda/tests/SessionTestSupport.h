/*
 * Builds a stream session over a compositor, mixer and fanout that the rig owns, and swaps in
 * scripted connections before a test gets hold of it. A test makes the rig, calls make(), starts
 * what it needs with made-up destinations, polls for asynchronous effects and ends with
 * stopAndWait(), which turns the stop callback into a blocking call.
 */
#pragma once
// A session on an engine that is not running, with outputs on scripted connections.
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/tests/RTMPOutputTestSupport.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace divezuz::testing {

struct SessionRig {
    SessionRig() {
        settings.landscape = CanvasOutputSettings{128, 72, 30, 800, RateControl::cbr, 0.65, 1.0, false};
    }
    std::shared_ptr<StreamSession> make(SessionOptions options = {}) {
        auto session = StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings,
                                           CanvasID::landscape, std::move(options));
        // Done before the session is handed out, so an output the test starts later finds the
        // scripted transport already in place.
        offline(*session);
        return session;
    }
    /// Outputs talk to connections that never answer.
    static void offline(StreamSession& session) {
        RTMPOutputEnvironment env;
        env.transportFactory = [](const RTMPTransportOptions&, SerialQueue&) {
            return std::make_shared<ScriptedTransport>();
        };
        session.setOutputEnvironment(env);
    }
    static SessionDestination destination(std::string id, std::optional<int> audioKbps = std::nullopt,
                                          Platform platform = Platform::custom) {
        // The id runs through the name and the stream key: "b" gives "Name b" and "stream-key-b",
        // so different ids stay apart in both.
        return SessionDestination(id, "Name " + id, platform,
                                  RTMPEndpoint(false, "127.0.0.1", 1935, "live", "stream-key-" + id),
                                  CanvasID::landscape, VideoCodec::h264, std::nullopt, 1, audioKbps);
    }
    /// Polls `ok` until it holds; false after `limit`.
    static bool waitUntil(const std::function<bool()>& ok,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds returns true even
        // with a limit of zero.
        while (!ok()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool hasHandler(const std::string& id) const { return compositor.state()->handlers->contains(id); }
    static std::vector<std::filesystem::path> stopAndWait(StreamSession& session, int* calls = nullptr) {
        // Shared with the callback by value: a late completion may run after this function has
        // returned, and must still find the promise and the counter alive.
        auto done = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
        auto count = std::make_shared<std::atomic<int>>(0);
        session.stop([done, count](std::vector<std::filesystem::path> files) {
            // Setting a promise twice throws, so the first completion delivers the files and later
            // ones are just counted.
            if (++*count == 1) done->set_value(std::move(files));
        });
        auto files = done->get_future().get();
        // A second completion could only come from work that still holds the session: once the caller's
        // is the last reference, nothing is left to run it.
        if (calls) {
            // A count of one is the caller's own reference. If other holders remain, the poll
            // gives up at its limit and the count so far is reported.
            waitUntil([&] { return session.weak_from_this().use_count() <= 1; });
            *calls = count->load();
        }
        return files;
    }

    Compositor compositor{RenderClock::host(), ImageContext::Renderer::cpu};
    AudioMixer mixer;
    PacketFanout fanout;
    EncodingSettings settings;
};

} // namespace divezuz::testing
