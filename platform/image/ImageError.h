#pragma once
/// Why the image layer could not make a pool, a context or a program.

#include <string>

namespace divezuz {

struct ImageError {
    enum class Kind { invalidSize, noDevice, shaderCompile };
    Kind kind = Kind::invalidSize;
    int width = 0;
    int height = 0;
    std::string detail; ///< compiler log or EGL error text

    std::string message() const;
};

} // namespace divezuz
