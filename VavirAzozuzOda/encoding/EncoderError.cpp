/*
 * Turns an encoder failure into one English sentence that ends with the status code.
 */
#include "VavirAzozuzOda/encoding/EncoderError.h"

#include <fmt/format.h>

namespace divezuz {

std::string EncoderError::message() const {
    if (kind == Kind::propertyFailed)
        return fmt::format("The encoder refused the setting {} (error {})", property, status);
    return fmt::format("Could not create the encoder (error {})", status);
}

} // namespace divezuz
