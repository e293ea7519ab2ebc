#pragma once
/// The filters' own kernels: GLSL ES sources installed under resources/filters, each with its CPU
/// form (FilterKernelForms), compiled once per process on a worker thread the first time anything
/// asks for them. Render threads only read an atomic pointer: they never wait for the compilation,
/// and see no library until it is done.

#include "platform/image/ImageKernel.h"

#include <memory>
#include <string>

namespace divezuz {

struct FilterKernels {
    struct Library {
        std::shared_ptr<ImageKernel> chromaKey;       ///< general: samples neighbours
        std::shared_ptr<ImageKernel> colorKey;        ///< colour
        std::shared_ptr<ImageKernel> colorCorrection; ///< colour
        std::shared_ptr<ImageKernel> sharpen;         ///< general
        std::shared_ptr<ImageKernel> imageMask;       ///< colour
    };

    enum class State { notStarted, compiling, failed, ready };

    /// The library when compiled; otherwise none, and the first call starts the compilation.
    /// Real-time safe after the first call: one atomic load.
    static const Library* library();
    static State state();
    /// Blocks until the compilation has finished (ready or failed). For tests and benchmarks.
    static const Library* waitForLibrary();

    /// The text compiled for one kernel file: the shared prelude, then the kernel, with the prelude's
    /// helpers renamed after the kernel. None when a file cannot be read.
    static std::optional<std::string> compileUnit(const std::string& kernelName, const std::string& fileName);
};

} // namespace divezuz
