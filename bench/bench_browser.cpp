// An animated 1920×1080 page at 30 fps for 20 s: what the browser source delivers (pictures and
// distinct page frames per second), what it costs (the whole process tree's CPU, main-thread time
// per snapshot), beside WebKit's own MiniBrowser showing the same page on the same Xvfb.

#include "VavirAzozuzOda/browser/BrowserRenderer.h"
#include "platform/web/GLibMainQueue.h"
#include "platform/web/LazyPageViewFactory.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

// Applied twice, first to the page in this process and then to the reference browser, so one
// iteration takes at least 40 s on top of start-up and settling.
constexpr auto kRun = 20s;
constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// Every animation frame moves a gradient and writes its number into the top-left 8×8 pixels; the
// title carries the frame count and the page's clock for the reference browser.
const char* kPage = R"(<!doctype html><html><body style="margin:0;overflow:hidden">
<canvas id="c" width="1920" height="1080"></canvas><script>
var c = document.getElementById('c'), g = c.getContext('2d'), n = 0;
function frame(now) {
  n++;
  var x = (now / 4) % 1920;
  var grad = g.createLinearGradient(x, 0, x + 960, 1080);
  grad.addColorStop(0, 'rgb(200,40,90)'); grad.addColorStop(1, 'rgb(20,120,220)');
  g.clearRect(0, 0, 1920, 1080);
  g.fillStyle = grad; g.globalAlpha = 0.8; g.fillRect(0, 0, 1920, 1080); g.globalAlpha = 1;
  g.fillStyle = 'white'; g.font = '120px sans-serif'; g.fillText('frame ' + n, 200 + x / 4, 540);
  g.fillStyle = 'rgb(' + (n & 255) + ',' + ((n >> 8) & 255) + ',128)'; g.fillRect(0, 0, 8, 8);
  document.title = 'raf ' + n + ' ' + Math.round(now);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";

// The default parent of 0 ends the climb in treeCpu; `cpu` is user plus system time in seconds
// since the process started.
struct ProcessInfo {
    pid_t parent = 0;
    std::string name;
    double cpu = 0;
};

// Takes one picture of the process table from /proc. A process that exits between the listing and
// the read gives empty text, which has no parentheses and is passed over.
std::map<pid_t, ProcessInfo> processes() {
    std::map<pid_t, ProcessInfo> all;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only directories with all-digit names are processes; /proc also holds entries such as
        // `self` and `meminfo`.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // A process name may itself hold spaces and parentheses, so it runs from the first `(` to
        // the last `)`: `42 (a) b) S 1` yields the name `a) b`. Splitting the whole line at spaces
        // would shift every later field.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // Skipping the `)` and the space after it makes the state letter the first field read,
        // followed by the parent's pid.
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long long parent = 0;
        fields >> state >> parent;
        std::string skip;
        // Nine fields lie between the parent's pid and the user time; the system time follows
        // directly after that.
        for (int i = 0; i < 9; ++i)
            fields >> skip;
        double user = 0, system = 0;
        fields >> user >> system;
        // Times are in clock ticks: with 100 ticks a second, 200 user and 50 system ticks make 2.5
        // s.
        all[pid_t(std::stoll(name))] = {pid_t(parent), text.substr(open + 1, close - open - 1),
                                        (user + system) / tick};
    }
    return all;
}

/// CPU seconds of `root` and everything below it, per process, leaving out `exclude` by name.
std::map<pid_t, double> treeCpu(pid_t root, const std::set<std::string>& exclude) {
    auto all = processes();
    std::map<pid_t, double> out;
    for (const auto& [pid, info] : all) {
        // Exclusion drops the named process alone: a child of an excluded process still climbs
        // through it to `root` and is counted under its own name.
        if (exclude.contains(info.name)) continue;
        // Climbs from each process towards `root`. With root 100, process 120 under 110 under 100
        // goes 120, 110, 100 and counts. The climb gives up at pid 1 or 0, or at a parent that is
        // not in the table, and `root` itself matches at once.
        for (pid_t up = pid; up > 1; up = all.contains(up) ? all[up].parent : 0)
            if (up == root) {
                out[pid] = info.cpu;
                break;
            }
    }
    return out;
}

// Sums the growth per process. One that started in between counts from zero, and one that is gone
// from `after` adds nothing: {10: 2.0} to {10: 2.5, 11: 0.3} gives 0.8 s.
double spent(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
    double total = 0;
    for (const auto& [pid, cpu] : after)
        total += cpu - (before.contains(pid) ? before.at(pid) : 0);
    return total;
}

// Covers the calling thread only, so both readings of a difference must be taken on the same
// thread.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/// Hands WebKit's pages through, reading each delivered picture's frame number on the upload queue.
class CountingPages final : public PageViewFactory {
public:
    explicit CountingPages(std::shared_ptr<PageViewFactory> inner) : inner_(std::move(inner)) {}

    // Forwards every call unchanged except takeSnapshot, where the counting is done. It holds the
    // factory by reference, so the factory must outlive its views.
    class View final : public PageView {
    public:
        View(std::shared_ptr<PageView> inner, CountingPages& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        void setEvents(PageEvents events) override { inner_->setEvents(std::move(events)); }
        void setUserScripts(const std::vector<PageUserScript>& scripts) override {
            inner_->setUserScripts(scripts);
        }
        void loadURL(const std::string& url, double timeout) override { inner_->loadURL(url, timeout); }
        void loadHTML(const std::string& html) override { inner_->loadHTML(html); }
        void evaluateScript(const std::string& script, ScriptDone done) override {
            inner_->evaluateScript(script, std::move(done));
        }
        void setSize(int w, int h) override { inner_->setSize(w, h); }
        void takeSnapshot(double width, SnapshotDone done) override {
            // Counted on request, so a snapshot that later fails is included.
            ++owner_.snapshots;
            inner_->takeSnapshot(width, [this, done = std::move(done)](std::optional<PageSnapshot> picture,
                                                                       std::optional<std::string> error) {
                // Wraps the pixel function instead of calling it here, so the conversion still
                // runs where and when the receiver asks for it. A failed snapshot, or one without
                // pixels, goes on untouched.
                if (picture && picture->pixels)
                    picture->pixels = [this, pixels = std::move(picture->pixels)] {
                        Bitmap bitmap = pixels();
                        if (bitmap.width > 0 && bitmap.height > 0) {
                            // Pixel (2, 2) lies inside the 8×8 square the page paints, away from
                            // its edges. The page stores the low byte of its frame number in red
                            // and the high byte in green: frame 300 is painted as 44 and 1, and 44
                            // | (1 << 8) is 300 again.
                            const auto* p = bitmap.pixel(2, 2);
                            std::lock_guard lock(owner_.mutex);
                            owner_.frames.insert(p[0] | (p[1] << 8));
                        }
                        return bitmap;
                    };
                done(std::move(picture), std::move(error));
            });
        }
        void endWebProcess() override { inner_->endWebProcess(); }
        double backingScale() const override { return inner_->backingScale(); }
        bool tellsPaints() const override { return inner_->tellsPaints(); }
        void close() override { inner_->close(); }

    private:
        std::shared_ptr<PageView> inner_;
        CountingPages& owner_;
    };

    std::expected<std::shared_ptr<PageView>, std::string>
    makePageView(const PageViewConfig& config) override {
        auto made = inner_->makePageView(config);
        // An error from the inner factory is returned as it is; only a real view gets wrapped.
        if (!made) return made;
        return std::make_shared<View>(*made, *this);
    }
    MainQueue& mainQueue() override { return inner_->mainQueue(); }
    bool onMainThread() const override { return inner_->onMainThread(); }

    std::mutex mutex;
    // A set, so a page frame delivered in several pictures counts once. Guarded by `mutex`, since
    // pictures are read on another queue while the benchmark asks for the size.
    std::set<int> frames;
    std::atomic<int> snapshots{0};

private:
    std::shared_ptr<PageViewFactory> inner_;
};

// Measures the two browsers one after the other on one display, so that they don't compete for the
// processor. Counters are differences between readings at the two ends of each window.
void AnimatedPage1080p30VersusMiniBrowser(benchmark::State& state) {
    TempDir dir("divezuz-bench-browser");
    XvfbServer server(1920, 1080);
    if (!server.running()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    writeFile(dir / "page.html", kPage);
    const std::string url = "file://" + (dir / "page.html").string();
    const double secs = std::chrono::duration<double>(kRun).count();

    for (auto _ : state) {
        GLibMainQueue queue;
        auto pages = std::make_shared<CountingPages>(std::make_shared<LazyPageViewFactory>(queue));
        auto store = BrowserFrameStore::make({1920, 1080});
        auto renderer =
            BrowserRenderer::make({url, 1920, 1080, 30}, store, BrowserHostStyle::cornerPixel, pages, {});
        renderer->start();
        // Waits for more than ten pictures, which keeps process start and page loading out of the
        // measured window.
        if (!GLibMainQueue::runUntil([&] { return store->seq() > 10; }, 60s)) {
            state.SkipWithError("the page never showed");
            return;
        }
        // Leaves the display server's own work out of this process's tree.
        const std::set<std::string> notOurs = {"Xvfb", "MiniBrowser"};
        const auto tree0 = treeCpu(::getpid(), notOurs);
        const double main0 = threadCpuSeconds();
        const auto frames0 = store->seq();
        const int shots0 = pages->snapshots;
        // The set is never cleared, so its size before the window is taken off afterwards: 12
        // before and 512 after are 500 new page frames, or 25 per second over 20 s.
        std::size_t distinct0 = 0;
        {
            std::lock_guard lock(pages->mutex);
            distinct0 = pages->frames.size();
        }
        // Keeps the main queue running during the window. A plain sleep would block the thread the
        // renderer's main-queue work needs.
        GLibMainQueue::runFor(std::chrono::duration_cast<std::chrono::milliseconds>(kRun));
        const double ours = spent(tree0, treeCpu(::getpid(), notOurs));
        const double mainSeconds = threadCpuSeconds() - main0;
        const auto delivered = store->seq() - frames0;
        const int shots = pages->snapshots - shots0;
        std::size_t distinct = 0;
        {
            std::lock_guard lock(pages->mutex);
            distinct = pages->frames.size() - distinct0;
        }
        const auto stats = store->stats();
        renderer->stop();
        // Lets work left over from stopping run out before the reference browser starts.
        GLibMainQueue::runFor(500ms);

        // The reference: WebKit's own browser window with the same page on the same display.
        Process mini({kMiniBrowser, url}, {{"DISPLAY", server.display()}, {"NO_AT_BRIDGE", "1"}},
                     dir / "minibrowser.log");
        // `--sync` makes xdotool wait until a matching window exists, bounded here by the 30 s
        // limit.
        auto window = run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "MiniBrowser"}, 30s,
                          {{"DISPLAY", server.display()}});
        // Several windows may match, one id per line; the first is used. Without a newline the
        // whole output is taken.
        const std::string id = window.output.substr(0, window.output.find('\n'));
        run({"xdotool", "windowsize", id, "1920", "1080"}, 10s, {{"DISPLAY", server.display()}});
        // Reads the page's frame count and its clock in milliseconds from the window title. A
        // title that doesn't match leaves both at 0.
        auto title = [&] {
            auto t = run({"xdotool", "getwindowname", id}, 10s, {{"DISPLAY", server.display()}}).output;
            int count = 0;
            double at = 0;
            std::sscanf(t.c_str(), "raf %d %lf", &count, &at);
            return std::pair{count, at};
        };
        std::this_thread::sleep_for(3s);
        const auto before = title();
        const auto theirTree0 = treeCpu(mini.pid(), {});
        std::this_thread::sleep_for(kRun);
        const auto after = title();
        const double theirs = spent(theirTree0, treeCpu(mini.pid(), {}));
        mini.stop();
        // Uses the page's own clock, because the xdotool calls add time of their own to the pause.
        // From `raf 180 3000` to `raf 1380 23000` is 1,200 frames in 20 s, or 60 fps. A clock that
        // did not advance gives 0 instead of a division by zero.
        const double theirFPS = after.second > before.second
                                    ? (after.first - before.first) / ((after.second - before.second) / 1000)
                                    : 0;

        state.counters["ours_delivered_fps"] = double(delivered) / secs;
        state.counters["ours_distinct_fps"] = double(distinct) / secs;
        // CPU seconds per second of wall time, so 30 s of CPU in a 20 s window reads as 1.5 cores.
        state.counters["ours_tree_cores"] = ours / secs;
        // Shares out everything the main thread did in the window, not just the snapshot calls:
        // 0.6 s over 600 snapshots is 1 ms each.
        state.counters["ours_main_ms_per_snapshot"] = shots ? 1000 * mainSeconds / shots : 0;
        state.counters["ours_issue_ms_per_snapshot"] = stats.mainMs;
        state.counters["ours_snapshot_latency_ms"] = stats.snapshotMs;
        state.counters["minibrowser_raf_fps"] = theirFPS;
        state.counters["minibrowser_tree_cores"] = theirs / secs;
        state.counters["cores_ratio_ours_to_minibrowser"] = theirs > 0 ? ours / theirs : 0;
        state.counters["fps_ratio_distinct_to_minibrowser"] =
            theirFPS > 0 ? (double(distinct) / secs) / theirFPS : 0;
    }
}

// A single iteration, since each pass is a full run of both browsers and would overwrite the
// counters of the one before.
BENCHMARK(AnimatedPage1080p30VersusMiniBrowser)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
