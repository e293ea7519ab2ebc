#include "VavirAzozuzOda/encoding/EncoderError.h"

#include <fmt/format.h>

namespace divezuz {

std::string EncoderError::message() const {
    if (kind == Kind::propertyFailed)
        return fmt::format("Encoder rejected {} (OSStatus {})", property, status);
    return fmt::format("Could not create the hardware encoder (OSStatus {})", status);
}

} // namespace divezuz
