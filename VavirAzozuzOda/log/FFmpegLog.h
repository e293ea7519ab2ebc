#pragma once
/// FFmpeg's own messages, sent through the studio's log instead of straight to stderr.

namespace divezuz {

/// From now on FFmpeg's warnings and errors reach the log, masked like every other line, under the
/// category "ffmpeg"; its informational chatter (encoder statistics and the like) is dropped. Safe to
/// call more than once and from any thread.
void routeFFmpegLogToStudioLog();

} // namespace divezuz
