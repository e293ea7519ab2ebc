#pragma once
/// The load state of a filter's file, as the video filters editor shows it.

#include <string>

namespace divezuz {

struct FilterFileStatus {
    enum class Kind { notLoaded, loading, ready, failed };
    Kind kind = Kind::notLoaded;
    /// Why the file cannot be used (failed only).
    std::string message;

    static FilterFileStatus failed(std::string message) { return {Kind::failed, std::move(message)}; }
    friend bool operator==(const FilterFileStatus&, const FilterFileStatus&) = default;
};

} // namespace divezuz
