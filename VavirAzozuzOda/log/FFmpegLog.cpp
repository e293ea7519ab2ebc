#include "VavirAzozuzOda/log/FFmpegLog.h"

#include "VavirAzozuzOda/log/VTLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string_view>

namespace divezuz {

namespace {

const VTLog& ffmpegLog() {
    static const VTLog log("ffmpeg");
    return log;
}

// Called on whichever thread FFmpeg logs from (decoders, encoders, demuxers); none of them is a
// real-time audio thread, so formatting and writing here is fine.
void forward(void* context, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) return;
    // FFmpeg sends a line in pieces at times; the prefix flag keeps its "[name @ address]" on the first.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty()) return;
    if (level <= AV_LOG_ERROR)
        ffmpegLog().error(text);
    else
        ffmpegLog().info(text);
}

} // namespace

void routeFFmpegLogToStudioLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(forward);
    });
}

} // namespace divezuz
