#pragma once
/// The bursts of a recorded tone and the holes inside them: runs of silence that a 1 kHz tone never has,
/// placed on the recording's timeline so that two recordings of the same tone can be laid side by side.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace divezuz::bench {

struct BurstHoles {
    struct Hole {
        std::int64_t at = 0; ///< position of its first silent frame
        std::int64_t frames = 0;
    };
    struct Burst {
        std::int64_t onset = 0;
        std::int64_t end = 0; ///< one past its last loud frame
        std::vector<Hole> holes;
    };
    std::vector<Burst> bursts;

    int broken() const {
        int count = 0;
        for (const auto& burst : bursts)
            count += burst.holes.empty() ? 0 : 1;
        return count;
    }
    std::int64_t silentFrames() const {
        std::int64_t frames = 0;
        for (const auto& burst : bursts)
            for (const auto& hole : burst.holes)
                frames += hole.frames;
        return frames;
    }

    /// A burst is sound after half a second of quiet, up to the next half second of quiet; a hole is ten
    /// or more silent samples in a row inside it. A burst cut by either end of the recording is not judged.
    /// `first` is the position of `left[0]`.
    static BurstHoles find(const std::vector<float>& left, std::int64_t first = 0) {
        BurstHoles found;
        constexpr std::size_t kQuiet = 24'000, kRun = 10;
        const auto loud = [&](std::size_t k) { return std::fabs(left[k]) > 1e-4f; };
        std::size_t i = 0;
        while (i < left.size()) {
            while (i < left.size() && !loud(i))
                ++i;
            if (i == left.size()) break;
            std::size_t last = i, k = i;
            while (k < left.size() && k - last < kQuiet) {
                if (loud(k)) last = k;
                ++k;
            }
            if (k == left.size()) break;
            // Nor is one that may have begun before the recording did.
            if (i < kQuiet) {
                i = last + 1;
                continue;
            }
            Burst burst{first + std::int64_t(i), first + std::int64_t(last) + 1, {}};
            for (std::size_t j = i, run = 0; j <= last + 1; ++j) {
                if (j <= last && !loud(j)) {
                    ++run;
                    continue;
                }
                if (run >= kRun) burst.holes.push_back({first + std::int64_t(j - run), std::int64_t(run)});
                run = 0;
            }
            found.bursts.push_back(std::move(burst));
            i = last + 1;
        }
        return found;
    }

    /// For each of this recording's bursts, the burst of `other` that is the same one of the tone, or
    /// none: bursts follow each other 10 s apart, and a recording that lost frames (rather than
    /// silencing them) moves its later bursts earlier, so each match is looked for near where the last one
    /// put it.
    std::vector<const Burst*> match(const BurstHoles& other) const {
        constexpr std::int64_t kNear = 96'000;
        std::vector<const Burst*> matched(bursts.size(), nullptr);
        std::optional<std::int64_t> shift;
        for (std::size_t i = 0; i < bursts.size(); ++i) {
            const Burst* best = nullptr;
            std::int64_t bestOff = kNear;
            for (const auto& theirs : other.bursts) {
                // Without a shift yet, the first whole burst of each is taken as the same one.
                const std::int64_t off = shift ? std::llabs(bursts[i].onset - theirs.onset - *shift)
                                               : (&theirs == &other.bursts[0] ? 0 : kNear);
                if (off < bestOff) best = &theirs, bestOff = off;
            }
            if (best) shift = bursts[i].onset - best->onset;
            matched[i] = best;
        }
        return matched;
    }
};

} // namespace divezuz::bench
