#pragma once
/// A rectangle of one colour, recoloured in place when its descriptor changes.

#include "VavirAzozuzOda/sources/LiveUpdatableSource.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"

#include <mutex>
#include <optional>
#include <string>

namespace divezuz {

class ColorSource final : public VideoSource, public LiveUpdatableSource {
public:
    static constexpr Size defaultSize{1920, 1080};

    /// Each side is rounded, kept within 1…16384; a side that is not a number becomes 1.
    ColorSource(const Uuid& id, std::optional<std::string> hex, Size size);
    /// Colour `colorHex`, size `width` × `height` (1920 × 1080 for absent sides).
    explicit ColorSource(const SourceDescriptor& descriptor);

    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size_; }
    std::optional<Image> image(const SourceTime& time) const override;
    /// Takes only `colorHex`; the size stays what it was built with.
    void update(const SourceDescriptor& descriptor) override;

private:
    Image picture(const std::optional<std::string>& hex) const;

    Uuid id_;
    Size size_;
    mutable std::mutex mutex_;
    std::optional<std::string> hex_;
    Image picture_;
};

} // namespace divezuz
