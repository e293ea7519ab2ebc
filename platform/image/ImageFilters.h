#pragma once
/// The built-in filters, applied by their platform names with named inputs: missing inputs take the
/// filter's default, and a filter that cannot run (unknown name, no input image, bad cube data)
/// yields nothing, which callers treat as leaving the picture unchanged.
///
/// Names: "CIDissolveTransition", "CIColorMatrix", "CIColorClamp", "CIBlendWithMask",
/// "CIBlendWithAlphaMask", "CIRoundedRectangleGenerator", "CIColorCubeWithColorSpace", "CIColorCube",
/// "CIMix", "CIBoxBlur", "CIGaussianBlur", "CIAffineTile".

#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Color.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace divezuz {

using Vector4 = std::array<double, 4>;
/// A colour cube's entries: dimension³ RGBA floats, red fastest, then green, then blue.
using CubeData = std::shared_ptr<const std::vector<float>>;

using FilterValue = std::variant<double, Vector4, Rect, Color, Image, AffineTransform, ColorSpace, CubeData>;
using FilterInputs = std::vector<std::pair<std::string, FilterValue>>;

std::optional<Image> applyFilter(std::string_view name, const FilterInputs& inputs);

/// `image` (of a finite extent) drawn once into an intermediate over what a render asks of it, and kept
/// by each CPU rendering thread for its next renders while this picture lives and asks for no more; the
/// GPU draws the intermediate each render. For a costly picture that stays the same for several frames.
/// Pictures kept with the same `stream` (from newKeptStream) follow one another, as a source's frames
/// do: each is drawn over the intermediate of the one before, only where their recipes differ.
Image keptPicture(const Image& image, std::uint64_t stream = 0);
/// A number no stream of kept pictures has had.
std::uint64_t newKeptStream();
/// Whether the calling thread holds `image`, a kept picture, worked out over all of its extent: drawing
/// it whole then reads what is held rather than working it out again.
bool keptWhole(const Image& image);

} // namespace divezuz
