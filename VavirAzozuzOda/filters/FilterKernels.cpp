#include "VavirAzozuzOda/filters/FilterKernels.h"

#include "VavirAzozuzOda/filters/FilterKernelForms.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/ResourceDirectory.h"
#include "platform/image/RendererChoice.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace divezuz {
namespace {

std::atomic<FilterKernels::State> g_state{FilterKernels::State::notStarted};
std::atomic<const FilterKernels::Library*> g_library{nullptr};
std::mutex g_doneMutex;
std::condition_variable g_done;

const VTLog& filterKernelsLog() {
    static const VTLog instance("filters");
    return instance;
}

std::optional<std::string> readResource(const std::string& name) {
    auto path = resourcePath("filters/" + name);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct KernelTask {
    const char* function;
    const char* file;
    ImageKernel::Kind kind;
    CpuKernelForm (*cpu)();
};

constexpr KernelTask kTasks[] = {
    {"rurezovChromaKey", "chromaKey.glsl", ImageKernel::Kind::general, filter_forms::chromaKey},
    {"rurezovColorKey", "colorKey.glsl", ImageKernel::Kind::color, filter_forms::colorKey},
    {"rurezovColorCorrection", "colorCorrection.glsl", ImageKernel::Kind::color,
     filter_forms::colorCorrection},
    {"rurezovSharpen", "sharpen.glsl", ImageKernel::Kind::general, filter_forms::sharpen},
    {"rurezovImageMask", "imageMask.glsl", ImageKernel::Kind::color, filter_forms::imageMask},
};

const FilterKernels::Library* compile() {
    std::shared_ptr<ImageKernel> kernels[std::size(kTasks)];
    std::string failure;
    for (std::size_t i = 0; i < std::size(kTasks); ++i) {
        const KernelTask& task = kTasks[i];
        auto unit = FilterKernels::compileUnit(task.function, task.file);
        if (!unit) {
            failure = fmt::format("{}: the kernel file {} can't be read", task.function, task.file);
            continue;
        }
        auto kernel = ImageKernel::make(task.kind, task.function, *unit, task.cpu());
        if (!kernel) {
            failure = fmt::format("{}: {}", task.function, kernel.error().message());
            continue;
        }
        kernels[i] = *kernel;
    }
    if (!failure.empty()) {
        filterKernelsLog().error("filter kernels failed to compile: " + failure);
        return nullptr;
    }
    // Lives for the rest of the process: render threads hold bare pointers to it.
    return new FilterKernels::Library{kernels[0], kernels[1], kernels[2], kernels[3], kernels[4]};
}

void drive() {
    auto started = std::chrono::steady_clock::now();
    const FilterKernels::Library* library = compile();
    // Logged before the outcome is published: a process waiting for it at exit goes on to tear the log
    // down, so nothing of this worker may touch the log after the notify.
    if (library) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        filterKernelsLog().info(fmt::format("filter kernels compiled in {} ms", ms.count()));
    }
    // Notified under the lock, so that a waiter can only go on once this worker has let go of both.
    std::lock_guard lock(g_doneMutex);
    g_library.store(library, std::memory_order_release);
    g_state.store(library ? FilterKernels::State::ready : FilterKernels::State::failed,
                  std::memory_order_release);
    g_done.notify_all();
}

void waitForCompileAtExit() {
    std::unique_lock lock(g_doneMutex);
    g_done.wait_for(lock, std::chrono::seconds(5), [] {
        return g_state.load(std::memory_order_acquire) != FilterKernels::State::compiling;
    });
}

} // namespace

std::optional<std::string> FilterKernels::compileUnit(const std::string& kernelName,
                                                      const std::string& fileName) {
    auto prelude = readResource("prelude.glsl");
    auto kernel = readResource(fileName);
    if (!prelude || !kernel) return std::nullopt;
    std::string unit = *prelude + "\n" + *kernel + "\n";
    const std::string placeholder = "KERNEL_";
    const std::string prefix = kernelName + "_";
    for (std::size_t at = unit.find(placeholder); at != std::string::npos;
         at = unit.find(placeholder, at + prefix.size()))
        unit.replace(at, placeholder.size(), prefix);
    return unit;
}

// Real-time safe once started: an atomic load.
const FilterKernels::Library* FilterKernels::library() {
    if (const Library* ready = g_library.load(std::memory_order_acquire)) return ready;
    State expected = State::notStarted;
    if (g_state.compare_exchange_strong(expected, State::compiling, std::memory_order_acq_rel)) {
        // The compile runs in the driver's code (llvmpipe's LLVM among it), whose statics the process's exit
        // tears down in the reverse order they were made. Choosing the renderer here sets the driver up on
        // this thread first, so the exit handler registered after it runs before the driver's: a process
        // ending while the compile still runs waits for it instead of pulling the driver from under it.
        rendererChoice();
        std::atexit(waitForCompileAtExit);
        WorkerPool::shared().async([] { drive(); });
    }
    return nullptr;
}

FilterKernels::State FilterKernels::state() {
    return g_state.load(std::memory_order_acquire);
}

const FilterKernels::Library* FilterKernels::waitForLibrary() {
    library();
    std::unique_lock lock(g_doneMutex);
    g_done.wait(lock, [] {
        State s = g_state.load(std::memory_order_acquire);
        return s == State::ready || s == State::failed;
    });
    return g_library.load(std::memory_order_acquire);
}

} // namespace divezuz
