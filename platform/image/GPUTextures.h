#pragma once
/// Uploads decoded still pictures (generated sources, filter masks) once into a GPU texture, so that
/// drawing them does not upload their pixels again every frame.

#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

namespace divezuz {

struct GPUTextures {
    /// A picture backed by a texture holding the bitmap's pixels; the plain bitmap picture when there
    /// is no device, the bitmap is empty or a side exceeds 16384 pixels, or no texture can be made.
    static Image image(const BitmapRef& bitmap);
};

} // namespace divezuz
