/*
 * Splits a full-range YUV format into the plain layout a scaling context is built with and a range
 * flag set on that context afterwards; the second function reuses the first one's mapping to tell
 * whether the flag is needed.
 */
#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace divezuz {

AVPixelFormat scalerFormat(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

void keepFullRange(SwsContext* context, AVPixelFormat format) {
    // A format that maps to itself is not a "J" one: yuv420p stops here, yuvj420p goes on.
    if (!context || scalerFormat(format) == format) return;
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(context, &inverse, &sourceRange, &table, &destinationRange, &brightness,
                                 &contrast, &saturation) < 0)
        return;
    if (sourceRange == 1) return;
    // The setter takes the whole set at once, so the values just read go back in unchanged beside
    // the new source range.
    sws_setColorspaceDetails(context, inverse, 1, table, destinationRange, brightness, contrast, saturation);
}

} // namespace divezuz
