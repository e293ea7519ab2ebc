#include "platform/image/TransferTables.h"

#include "platform/image/Color.h"

#include <algorithm>
#include <cmath>

namespace divezuz::image_detail {

const TransferTables& TransferTables::get() {
    static const TransferTables* tables = [] {
        auto* t = new TransferTables;
        for (int i = 0; i <= kSteps + 1; ++i) {
            double v = std::min(double(i) / kSteps, 1.0);
            t->toLinear[std::size_t(i)] = float(srgbToLinear(v));
            t->toEncoded[std::size_t(i)] = float(linearToSrgb(v));
        }
        for (std::uint32_t i = kBitsFirst; i <= kBitsLast; ++i) {
            // The middle of the bucket of floats sharing these bits.
            std::uint32_t low = i << kBitsShift, high = low | ((1u << kBitsShift) - 1);
            float a, b;
            std::memcpy(&a, &low, sizeof a);
            std::memcpy(&b, &high, sizeof b);
            t->encodedByBits[i - kBitsFirst] = float(linearToSrgb((double(a) + double(b)) / 2));
        }
        // One itself reads the last entry, so that a clamped value never needs a test for it.
        t->encodedByBits[kBitsLast - kBitsFirst] = 1;
        for (int c = 0; c < 256; ++c)
            t->byteToLinear[std::size_t(c)] = float(srgbToLinear(c / 255.0));
        for (int a = 1; a < 256; ++a) {
            double alpha = a / 255.0;
            for (int c = 0; c < 256; ++c) {
                // Stored premultiplied in the encoded space: unpremultiply, decode, premultiply.
                double straight = std::min(c / 255.0 / alpha, 1.0);
                t->premultipliedByte[std::size_t(a * 256 + c)] = float(srgbToLinear(straight) * alpha);
            }
        }
        return t;
    }();
    return *tables;
}

float srgbToLinearBeyond(float encoded) {
    return std::copysign(float(srgbToLinear(std::fabs(encoded))), encoded);
}

float linearToSrgbBeyond(float linear) {
    return std::copysign(float(linearToSrgb(std::fabs(linear))), linear);
}

} // namespace divezuz::image_detail
