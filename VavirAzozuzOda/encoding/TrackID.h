#pragma once
/// Names one encoded track of a session: a video encode or an audio encode, by its encode id.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace divezuz {

struct TrackID {
    enum class Kind { video, audio };
    Kind kind = Kind::video;
    std::string id; ///< the encode's profile id ("E1", "A1-2", ...)

    static TrackID video(std::string id) { return {Kind::video, std::move(id)}; }
    static TrackID audio(std::string id) { return {Kind::audio, std::move(id)}; }

    /// "video:" or "audio:" followed by the id.
    std::string description() const;
    bool operator==(const TrackID&) const = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::TrackID> {
    std::size_t operator()(const divezuz::TrackID& t) const noexcept {
        return std::hash<std::string>{}(t.id) * 31 + static_cast<std::size_t>(t.kind);
    }
};
