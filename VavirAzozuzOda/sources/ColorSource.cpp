/*
 * Builds one constant-colour image cropped to a fixed size and hands out copies of it. Both
 * constructors and update() go through picture(), which reads only size_, set once at
 * construction, so it can run without the mutex. The mutex guards hex_ and picture_, which
 * update() replaces together.
 */
#include "VavirAzozuzOda/sources/ColorSource.h"

#include "VavirAzozuzOda/model/RGBAColor.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

double side(double value) {
    // Clamping would let NaN through, as it compares false with both bounds. Otherwise 0.4 rounds
    // to 0 and becomes 1, and 20000 becomes 16384.
    if (std::isnan(value)) return 1;
    return std::clamp(std::round(value), 1.0, 16384.0);
}

} // namespace

ColorSource::ColorSource(const Uuid& id, std::optional<std::string> hex, Size size)
    : id_(id), size_{side(size.width), side(size.height)}, hex_(std::move(hex)) {
    picture_ = picture(hex_);
}

ColorSource::ColorSource(const SourceDescriptor& descriptor)
    : ColorSource(descriptor.id, descriptor.colorHex,
                  Size{descriptor.width ? double(*descriptor.width) : defaultSize.width,
                       descriptor.height ? double(*descriptor.height) : defaultSize.height}) {}

Image ColorSource::picture(const std::optional<std::string>& hex) const {
    RGBAColor c = ciColor(hex ? std::optional<std::string_view>(*hex) : std::nullopt);
    return Image::constant(Color{c.red, c.green, c.blue, c.alpha})
        .croppedTo(Rect(0, 0, size_.width, size_.height));
}

std::optional<Image> ColorSource::image(const SourceTime&) const {
    std::lock_guard lock(mutex_);
    return picture_;
}

void ColorSource::update(const SourceDescriptor& descriptor) {
    {
        std::lock_guard lock(mutex_);
        if (hex_ == descriptor.colorHex) return;
    }
    // Built between the two locks, so image() waits only for the swap.
    Image next = picture(descriptor.colorHex);
    std::lock_guard lock(mutex_);
    hex_ = descriptor.colorHex;
    picture_ = std::move(next);
}

} // namespace divezuz
