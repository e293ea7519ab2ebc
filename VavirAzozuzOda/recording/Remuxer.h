#pragma once
/// Copies every audio and video track of a media file into a new MP4 or QuickTime file without
/// decoding anything.

#include <expected>
#include <filesystem>
#include <string>

namespace divezuz {

struct RemuxError {
    enum class Kind { cannotRead, cannotWrite, failed, noTracks };
    Kind kind = Kind::failed;
    std::string detail;

    static RemuxError cannotRead(std::string text) { return {Kind::cannotRead, std::move(text)}; }
    static RemuxError cannotWrite(std::string text) { return {Kind::cannotWrite, std::move(text)}; }
    static RemuxError failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static RemuxError noTracks() { return {Kind::noTracks, {}}; }

    /// "Cannot read the recording: …", "Cannot write the remuxed file: …", "Remux failed: …" or
    /// "The file has no audio or video tracks".
    std::string description() const;
    bool operator==(const RemuxError&) const = default;
};

namespace Remuxer {

/// The written file: `output`, or `output` with the extension "mov" when the video is ProRes and the
/// requested name is not a QuickTime one. A remux that cannot copy the whole input fails and leaves
/// no output behind.
std::expected<std::filesystem::path, RemuxError> remux(const std::filesystem::path& input,
                                                       const std::filesystem::path& output);

} // namespace Remuxer

} // namespace divezuz
