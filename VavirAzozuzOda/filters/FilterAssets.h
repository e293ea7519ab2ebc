#pragma once
/// What the filter runtime has loaded, as one immutable snapshot that render passes read without a
/// lock: cube tables and mask pictures by file path, and LUTs baked at a filter's intensity.

#include "VavirAzozuzOda/filters/CubeLUT.h"
#include "platform/foundation/Uuid.h"
#include "platform/image/ImageFilters.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

namespace divezuz {

/// A parsed cube ready for the GPU.
struct LUTTable {
    int dimension = 0;
    /// dimension³ × 4 floats, red fastest, alpha 1.
    CubeData data;
    /// Absent when the file's domain is exactly 0…1.
    std::optional<std::pair<RGBFloat, RGBFloat>> domain;
    std::optional<std::string> title;
};

/// One loaded file: a cube table, a mask picture, or why the file cannot be used.
struct FilterAsset {
    std::variant<LUTTable, Image, std::string> value;

    const LUTTable* lut() const { return std::get_if<LUTTable>(&value); }
    const Image* mask() const { return std::get_if<Image>(&value); }
    const std::string* failure() const { return std::get_if<std::string>(&value); }
};

/// A cube with a filter's intensity blended in, valid for one loaded version of its file.
struct BakedLUT {
    std::shared_ptr<const FilterAsset> source;
    double intensity = 1;
    CubeData data;
};

struct FilterAssets {
    std::uint64_t version = 0;
    std::map<std::string, std::shared_ptr<const FilterAsset>, std::less<>> luts;
    std::map<std::string, std::shared_ptr<const FilterAsset>, std::less<>> masks;
    /// Paths whose load (or reload) is scheduled or running.
    std::set<std::string, std::less<>> loadingLuts;
    std::set<std::string, std::less<>> loadingMasks;
    /// By filter id.
    std::unordered_map<Uuid, BakedLUT> baked;

    bool isLoading(std::string_view path, bool isMask) const {
        return (isMask ? loadingMasks : loadingLuts).contains(path);
    }

    /// Real-time safe: lookups only.
    const FilterAsset* find(std::string_view path, bool isMask) const {
        const auto& table = isMask ? masks : luts;
        auto found = table.find(path);
        return found == table.end() ? nullptr : found->second.get();
    }
    /// The baked cube of a filter for this very file version and intensity.
    const CubeData* bakedFor(const Uuid& filter, const FilterAsset* source, double intensity) const {
        auto found = baked.find(filter);
        if (found == baked.end() || found->second.source.get() != source ||
            found->second.intensity != intensity)
            return nullptr;
        return &found->second.data;
    }
};

} // namespace divezuz
