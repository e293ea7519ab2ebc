#pragma once
/// Uploads decoded still pictures (generated sources, filter masks) once into a GPU texture where
/// OpenGL ES draws, so that drawing them does not upload their pixels again every frame.

#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

namespace divezuz {

struct GPUTextures {
    /// A picture backed by a texture holding the bitmap's pixels where the process draws with OpenGL
    /// ES; the plain bitmap picture where the CPU renderer draws (it reads the bytes themselves), when
    /// the bitmap is empty or a side exceeds 16384 pixels, or when no texture can be made.
    static Image image(const BitmapRef& bitmap);
};

} // namespace divezuz
