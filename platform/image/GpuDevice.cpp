#include "platform/image/GpuDevice.h"

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/image/GpuProgram.h"
#include "platform/image/ImageLog.h"
#include "platform/image/SharedTextureUse.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace divezuz {

namespace {

struct Device {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext root = EGL_NO_CONTEXT; // only the parent of every thread's context
    bool ok = false;
    std::string renderer; // GL_RENDERER
};

// Asked once, on the root context made current for a moment; whatever the calling thread had current
// (a toolkit's own context) is put back.
std::string readRendererName(EGLDisplay display, EGLContext root) {
    EGLDisplay previousDisplay = eglGetCurrentDisplay();
    EGLContext previous = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    std::string name;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, root)) {
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (previous != EGL_NO_CONTEXT && previousDisplay != EGL_NO_DISPLAY)
        eglMakeCurrent(previousDisplay, draw, read, previous);
    return name;
}

/// The EGL devices the drivers list, none of them opened.
struct DeviceList {
    static constexpr EGLint most = 16;
    PFNEGLQUERYDEVICESTRINGEXTPROC queryString = nullptr;
    EGLDeviceEXT devices[most] = {};
    EGLint count = 0;

    bool software(EGLint i) const {
        const char* extensions = queryString(devices[i], EGL_EXTENSIONS);
        return extensions && std::strstr(extensions, "EGL_MESA_device_software");
    }
};

DeviceList listDevices() {
    DeviceList list;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    list.queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !list.queryString || !queryDevices(DeviceList::most, list.devices, &list.count))
        list.count = 0;
    return list;
}

/// The display of one EGL device: a graphics card when there is one, else the software renderer.
EGLDisplay ownDeviceDisplay(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay) {
    const DeviceList list = listDevices();
    if (list.count <= 0) return EGL_NO_DISPLAY;
    EGLDeviceEXT chosen = nullptr;
    for (EGLint i = 0; i < list.count && !chosen; ++i)
        if (!list.software(i)) chosen = list.devices[i];
    if (!chosen) chosen = list.devices[0];
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, chosen, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
    return display;
}

Device& device() {
    static Device d = [] {
        Device dev;
        const char* disabled = std::getenv("DIVEZUZ_DISABLE_GPU");
        if (disabled && std::string(disabled) == "1") {
            logImageProblemOnce("GPU rendering is turned off; pictures are drawn on the CPU.");
            return dev;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // A display of our own first: the driver hands every caller of the surfaceless default
        // display the same one, and the page engine initialises and terminates that display as it
        // starts, which took every context made from it before with it.
        if (getPlatformDisplay) dev.display = ownDeviceDisplay(getPlatformDisplay);
        if (getPlatformDisplay && dev.display == EGL_NO_DISPLAY)
            dev.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dev.display == EGL_NO_DISPLAY) dev.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        EGLint major = 0, minor = 0;
        if (dev.display == EGL_NO_DISPLAY || !eglInitialize(dev.display, &major, &minor) ||
            !eglBindAPI(EGL_OPENGL_ES_API)) {
            logImageProblemOnce("No EGL display could be opened; pictures are drawn on the CPU.");
            dev.display = EGL_NO_DISPLAY;
            return dev;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        dev.root = eglCreateContext(dev.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (dev.root == EGL_NO_CONTEXT) {
            logImageProblemOnce("No OpenGL ES 3 context could be made; pictures are drawn on the CPU.");
            return dev;
        }
        dev.renderer = readRendererName(dev.display, dev.root);
        dev.ok = true;
        return dev;
    }();
    return d;
}

/// The first context failure, kept for the Stats window beside the log line.
struct ContextProblem {
    std::mutex mutex;
    std::string text;
};

ContextProblem& contextProblem() {
    static auto* problem = new ContextProblem;
    return *problem;
}

void noteContextProblem(const std::string& text) {
    logImageProblemOnce(text);
    ContextProblem& problem = contextProblem();
    std::lock_guard lock(problem.mutex);
    if (problem.text.empty()) problem.text = text;
}

/// Shared textures let go of on a thread without a context of ours, waiting for the next thread that
/// takes its context to delete them.
struct TextureGarbage {
    Mutex mutex;
    std::vector<unsigned> textures GUARDED_BY(mutex);
    /// Whether `textures` may hold any: each thread that takes its context looks here first, so that
    /// taking it costs no lock while nothing waits.
    std::atomic<bool> waiting{false};
};

TextureGarbage& garbage() {
    // Never destroyed: the shared worker pool is joined by a static destructor at exit, and its
    // threads' contexts empty this list as they end, after statics made later are already gone.
    static auto* list = new TextureGarbage;
    return *list;
}

void deleteSharedTextures(const unsigned* textures, std::size_t count) {
    if (count == 0) return;
    glDeleteTextures(GLsizei(count), textures);
    image_detail::noteSharedTexturesDeleted(textures, count);
}

/// This thread's context while it lasts; plain, so that what this thread lets go of after the context
/// is gone (other thread-local objects end later) finds none instead of a destroyed one.
thread_local GpuThread* t_thread = nullptr;

thread_local bool t_refuseContext = false;

} // namespace

struct GpuThreadFactory {
    static std::unique_ptr<GpuThread> make() {
        Device& dev = device();
        if (!dev.ok || t_refuseContext) return nullptr;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        EGLContext context = eglCreateContext(dev.display, EGL_NO_CONFIG_KHR, dev.root, attributes);
        if (context == EGL_NO_CONTEXT) {
            noteContextProblem("A rendering thread could not get an OpenGL ES context.");
            return nullptr;
        }
        if (!eglMakeCurrent(dev.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            eglDestroyContext(dev.display, context);
            noteContextProblem("A rendering thread could not use its OpenGL ES context.");
            return nullptr;
        }
        std::unique_ptr<GpuThread> thread(new GpuThread);
        thread->context_ = context;
        t_thread = thread.get();
        glGenFramebuffers(1, &thread->framebuffer_);
        glGenVertexArrays(1, &thread->vertexArray_);
        glBindVertexArray(thread->vertexArray_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glDisable(GL_DITHER);
        return thread;
    }
};

std::string gpuContextProblem() {
    ContextProblem& problem = contextProblem();
    std::lock_guard lock(problem.mutex);
    return problem.text;
}

bool gpuOnlySoftware() {
    const char* disabled = std::getenv("DIVEZUZ_DISABLE_GPU");
    if (disabled && std::string(disabled) == "1") return false;
    const DeviceList list = listDevices();
    if (list.count <= 0) return false;
    for (EGLint i = 0; i < list.count; ++i)
        if (!list.software(i)) return false;
    return true;
}

bool gpuAvailable() {
    return device().ok;
}

const std::string& gpuRendererName() {
    return device().renderer;
}

GpuThread* GpuThread::current() {
    // Created on first use and torn down when the thread ends.
    thread_local std::unique_ptr<GpuThread> thread = GpuThreadFactory::make();
    // Whichever path draws or uploads here frees what other threads let go of meanwhile.
    if (thread) thread->collectGarbage();
    return thread.get();
}

void refuseGpuContextOnThisThreadForTesting() {
    t_refuseContext = true;
}

GpuThread::~GpuThread() {
    Device& dev = device();
    eglMakeCurrent(dev.display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_));
    collectGarbage();
    // From here on what this thread lets go of waits for another thread's context.
    t_thread = nullptr;
    programs_.clear();
    for (auto& s : scratch_)
        glDeleteTextures(1, &s.texture);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    glFinish();
    eglMakeCurrent(dev.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dev.display, static_cast<EGLContext>(context_));
    eglReleaseThread();
}

GpuProgram* GpuThread::program(const std::string& fragmentSource, int uniformCount, int samplerCount) {
    auto found = programs_.find(fragmentSource);
    if (found != programs_.end()) return found->second.get();
    // Every distinct shape of recipe has its own program; scenes come and go, so the cache is
    // emptied now and then rather than allowed to grow without end.
    constexpr std::size_t maxPrograms = 256;
    if (programs_.size() >= maxPrograms) programs_.clear();
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    if (samplerCount > units) {
        logImageProblemOnce("A picture needs more textures at once than the graphics device offers.");
        return nullptr;
    }
    std::string log;
    auto built = buildProgram(fragmentSource, uniformCount, samplerCount, log);
    if (!built) logImageProblemOnce("A picture program did not compile: " + log);
    GpuProgram* result = built.get();
    programs_.emplace(fragmentSource, std::move(built));
    return result;
}

void GpuThread::collectGarbage() {
    TextureGarbage& list = garbage();
    if (!list.waiting.load(std::memory_order_acquire)) return;
    std::vector<unsigned> textures;
    {
        LockGuard lock(list.mutex);
        textures.swap(list.textures);
        list.waiting.store(false, std::memory_order_relaxed);
    }
    deleteSharedTextures(textures.data(), textures.size());
}

unsigned GpuThread::scratchTexture(int width, int height, unsigned internalFormat) {
    for (auto& s : scratch_) {
        if (!s.inUse && s.width == width && s.height == height && s.format == internalFormat) {
            s.inUse = true;
            return s.texture;
        }
    }
    // Keep the pool small: sizes change rarely, so drop idle textures of other sizes first.
    constexpr std::size_t maxIdle = 12;
    std::size_t idle = 0;
    for (auto& s : scratch_)
        idle += s.inUse ? 0 : 1;
    for (auto it = scratch_.begin(); idle >= maxIdle && it != scratch_.end();) {
        if (!it->inUse) {
            glDeleteTextures(1, &it->texture);
            it = scratch_.erase(it);
            --idle;
        } else {
            ++it;
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    scratch_.push_back({texture, width, height, internalFormat, true});
    return texture;
}

void GpuThread::releaseScratch(unsigned texture) {
    for (auto& s : scratch_)
        if (s.texture == texture) s.inUse = false;
}

void releaseSharedTexture(unsigned texture) {
    if (texture == 0) return;
    // A thread drawing with its own context deletes at once; its context must still be the current
    // one, as a toolkit sharing the thread may have made its own current since.
    if (t_thread && eglGetCurrentContext() == static_cast<EGLContext>(t_thread->context_)) {
        deleteSharedTextures(&texture, 1);
        return;
    }
    TextureGarbage& list = garbage();
    LockGuard lock(list.mutex);
    list.textures.push_back(texture);
    list.waiting.store(true, std::memory_order_release);
}

} // namespace divezuz

// Mesa's software rasteriser hands work between its threads through its own atomics, which the
// thread sanitizer cannot see; without this its internal mutexes show up as races in every run.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libgallium\n";
}
