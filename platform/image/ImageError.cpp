/*
 * Words an ImageError as one sentence, from the dimensions for a bad size and from `detail` for
 * the other kinds.
 */
#include "platform/image/ImageError.h"

#include <fmt/core.h>

namespace divezuz {

std::string ImageError::message() const {
    switch (kind) {
    case Kind::invalidSize:
        return fmt::format("A picture of {} × {} pixels can't be made.", width, height);
    case Kind::noDevice:
        return "No graphics device is available: " + detail;
    case Kind::shaderCompile:
        return "A graphics program could not be compiled: " + detail;
    }
    return {};
}

} // namespace divezuz
