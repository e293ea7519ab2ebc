#pragma once
/// Grey-level masks of the luma wipe, one per pattern, invert flag and canvas size, made at a
/// quarter of the canvas resolution and kept for the life of the process, and the matte a wipe frame
/// works out from one.

#include "VavirAzozuzOda/model/TransitionKind.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

#include <optional>
#include <string>

namespace divezuz {

struct LumaMasks {
    /// The key of a mask, for example "radial-1920x1080-false".
    static std::string key(LumaPattern pattern, double width, double height, bool invert);
    /// The grid: max(2, ⌊w/4⌋) × max(2, ⌊h/4⌋) grey bytes, rows from the top, in every colour channel.
    static Bitmap grid(LumaPattern pattern, double width, double height, bool invert);
    /// The mask picture at grid resolution, made once per key. Blocking on a miss: called when a
    /// transition starts, never on the frame path.
    static Image mask(LumaPattern pattern, double width, double height, bool invert);
    /// How many masks the process keeps.
    static std::size_t count();
    /// The wipe's matte over `canvas`: the mask `grid` stretched over it, each pixel's value v (its grey as
    /// encoded, which is the grid's byte, read between the texels around it) made clamp(bias − slope × v,
    /// 0, 1), opaque grey. One kernel reads the grid at the grid's own size, not a chain of colour steps
    /// at every canvas pixel. None for an empty grid or canvas, or when the kernel cannot be made.
    static std::optional<Image> matte(const Image& grid, Size canvas, double bias, double slope);
    /// Where on `canvas` the mask `grid` stretched over it may hold values between `low` and `high` (0…1,
    /// the grid's bytes over 255): the texels that do, a texel wider on each side for the reads between
    /// them. Null when none does; the whole canvas for a grid that is not a picture of bytes. Reads the
    /// grid's bytes and allocates nothing, for the frame path.
    static Rect reach(const Image& grid, Size canvas, double low, double high);
    /// A rectangle of whole pixels of `canvas` at each of which the mask `grid` stretched over it surely
    /// holds values between `low` and `high`, what is read between the texels around it included: the
    /// largest such run of texels, less a texel's reads on each side. Null when there is none, for a
    /// grid that is not a picture of bytes, and for one wider than 4096 texels. Allocates nothing.
    static Rect within(const Image& grid, Size canvas, double low, double high);
};

} // namespace divezuz
