#pragma once
/// Writes compressed samples into an MP4 or QuickTime file without re-encoding: one video input and any
/// number of audio inputs, fragmented so that a file cut off by a crash stays readable.

#include "VavirAzozuzOda/encoding/MediaFormats.h"
#include "VavirAzozuzOda/recording/MediaSample.h"
#include "VavirAzozuzOda/recording/RecordingContainer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVStream;

namespace divezuz {

/// Used from one thread at a time. `append` never blocks on anything but the disk.
class MovieFileWriter {
public:
    enum class Status { unknown, writing, completed, failed };
    struct Options {
        /// Above 0: movie fragments of this length, the first written as soon as it is complete.
        double fragmentSeconds = 0;
        /// Unfragmented files only: the index moves to the front once the file is complete.
        bool fastStart = false;
    };
    /// Decides whether a write of `size` bytes at `offset` fails as if the disk were full; tests only.
    using WriteFault =
        std::function<bool(const std::filesystem::path&, std::int64_t offset, std::size_t size)>;
    static void setWriteFaultForTesting(WriteFault fault);

    /// Creates (replaces) the file.
    static std::expected<std::unique_ptr<MovieFileWriter>, std::string>
    create(const std::filesystem::path& path, RecordingContainer container, Options options);
    ~MovieFileWriter();
    MovieFileWriter(const MovieFileWriter&) = delete;
    MovieFileWriter& operator=(const MovieFileWriter&) = delete;

    /// The input number, or nothing when the container cannot carry the format (ProRes in MP4).
    std::optional<int> addVideo(const VideoFormat& format);
    /// An empty title gives the track no name.
    std::optional<int> addAudio(const AudioFormat& format, const std::string& title);
    /// An input like a track of another file: its codec parameters, title, language, disposition and
    /// rotation.
    std::optional<int> addCopyOf(const AVStream& source);

    /// Writes the file header; false on failure (see `error`).
    bool startWriting();
    /// Times are file times. False when the sample was refused; the status tells whether the writer
    /// failed with it.
    bool append(int input, const MediaSample& sample);
    /// Writes the rest of the file and closes it.
    bool finishWriting();

    /// False once the file was deleted, or its folder removed, while it is open: whatever is written
    /// after that goes nowhere anyone can find it. True while it is not open.
    bool isLinked() const;

    Status status() const { return status_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    RecordingContainer container() const { return container_; }
    int inputCount() const;

private:
    struct Impl;
    MovieFileWriter(std::filesystem::path path, RecordingContainer container, Options options);
    void failWith(std::string message);

    const std::filesystem::path path_;
    const RecordingContainer container_;
    const Options options_;
    std::unique_ptr<Impl> impl_;
    Status status_ = Status::unknown;
    std::string error_;
};

std::string_view toString(MovieFileWriter::Status status);

} // namespace divezuz
