#pragma once
/// The process's one EGL display and the OpenGL ES 3 context of each thread that renders; all
/// contexts share textures. Without a usable device the image layer renders on the CPU instead.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace divezuz {

class GpuProgram;

/// Why a rendering thread went without its OpenGL ES context (so the CPU renderer draws for it), for
/// the user to read; empty while every thread that asked has one.
std::string gpuContextProblem();

/// GL state owned by one thread: its context, compiled programs and scratch objects.
class GpuThread {
public:
    ~GpuThread();
    GpuThread(const GpuThread&) = delete;
    GpuThread& operator=(const GpuThread&) = delete;

    /// The calling thread's context, made current; created on first use. Null without a device.
    static GpuThread* current();

    /// The linked program for this fragment shader (cached per thread), or null when it does not
    /// compile (the failure is logged once per thread and source).
    GpuProgram* program(const std::string& fragmentSource, int uniformCount, int samplerCount);

    unsigned framebuffer() const { return framebuffer_; }

    /// A texture of this size and format for one render on this thread (linear filtering, edges
    /// clamped); give it back with releaseScratch.
    unsigned scratchTexture(int width, int height, unsigned internalFormat);
    void releaseScratch(unsigned texture);

    /// Deletes the shared textures other threads let go of since; `current` does it on every call.
    void collectGarbage();

private:
    GpuThread() = default;
    void* context_ = nullptr;
    unsigned framebuffer_ = 0;
    unsigned vertexArray_ = 0;
    std::unordered_map<std::string, std::unique_ptr<GpuProgram>> programs_;
    struct Scratch {
        unsigned texture;
        int width;
        int height;
        unsigned format;
        bool inUse;
    };
    std::vector<Scratch> scratch_;
    friend struct GpuThreadFactory;
    friend void releaseSharedTexture(unsigned texture);
};

/// True once an EGL display and context could be made; tried once per process (the failure is
/// logged once). Setting DIVEZUZ_DISABLE_GPU=1 before the first call makes it false.
bool gpuAvailable();

/// True when EGL lists devices and every one is Mesa's software rasteriser; asked without opening any
/// of them, so that a process that will not draw through it never loads the driver (and its LLVM).
bool gpuOnlySoftware();

/// The device's GL_RENDERER ("llvmpipe (LLVM 15.0.6, 256 bits)", a GPU's name…); empty without one.
const std::string& gpuRendererName();

/// Frees a texture of the shared group: at once on a thread whose context is current, else when the
/// next thread takes its context (to draw, upload or end), so that it may be called from any thread.
void releaseSharedTexture(unsigned texture);

/// For tests: the calling thread's OpenGL ES context cannot be had, as when a driver refuses one more
/// context; its renders fall back to the CPU. Call before the thread first renders.
void refuseGpuContextOnThisThreadForTesting();

} // namespace divezuz
