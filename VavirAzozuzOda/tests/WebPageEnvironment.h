#pragma once
// What the real-page tests of one process share: a private X display, a private sound server with
// a PulseAudio face and a null default sink, nginx serving one folder on two loopback ports (two
// origins), the main queue on GLib's default context and the studio's page-view factory, which loads
// the WebKitGTK module with the first page. Started once per process and never torn down: GTK keeps
// its display connection for the process's life, and the helpers end with the process.

#include "platform/web/GLibMainQueue.h"
#include "platform/web/LazyPageViewFactory.h"
#include "tests/support/NginxHttp.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace divezuz::testing {

class WebPageEnvironment {
public:
    /// The memory a test page's process may use (the studio's setting, lowered for the tests).
    static constexpr int kPageMemoryMB = 400;

    static WebPageEnvironment& shared();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    GLibMainQueue& queue() { return *queue_; }
    const std::shared_ptr<LazyPageViewFactory>& pages() const { return pages_; }
    PipeWireServer& sound() { return *sound_; }
    /// The folder both origins serve, and where file pages live.
    const std::filesystem::path& root() const { return root_.path(); }
    /// Writes a page (or any file) into the served folder.
    void write(const std::string& name, const std::string& contents) const;
    /// "http://127.0.0.1:<port>" of origin 0 or 1.
    std::string origin(int i) const { return http_->origin(i); }
    /// The file URL of a file in the served folder.
    std::string fileURL(const std::string& name) const;

    /// Runs the main loop until `done` or the timeout.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return GLibMainQueue::runUntil(done, timeout);
    }

    /// A page whose audio context (at `rate`, or the default without) plays `frequency` at half scale.
    static std::string tonePage(int rate, double frequency);

    /// SIGKILLs every web process of this test process; how many there were.
    int killWebProcesses() const;

private:
    WebPageEnvironment();

    TempDir root_{"divezuz-pages"};
    std::unique_ptr<XvfbServer> display_;
    std::unique_ptr<PipeWireServer> sound_;
    std::unique_ptr<NginxHttp> http_;
    std::unique_ptr<GLibMainQueue> queue_;
    std::shared_ptr<LazyPageViewFactory> pages_;
    std::string error_;
};

} // namespace divezuz::testing
