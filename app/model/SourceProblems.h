#pragma once
/// Why a source shows nothing, said where the user looks: its layer row, the statistics window and a
/// scripted run's log all take the same sentences from here.

#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class MediaEngine;
class VideoSource;

struct SourceProblem {
    Uuid source;
    std::string name;
    std::string sentence;
    friend bool operator==(const SourceProblem&, const SourceProblem&) = default;
};

/// The live source's own problem (a file that can't be shown, a page that was stopped), else the first
/// enabled LUT or mask filter whose file can't be used; none while all is well.
std::optional<std::string> sourceProblem(const SourceDescriptor& source, const VideoSource* live);

/// Every source of `collection` with a problem, in the collection's order.
std::vector<SourceProblem> sourceProblems(const SceneCollection& collection, const MediaEngine& engine);

/// A page ended by its engine for its memory, as a scripted run counts it.
struct PageMemoryStop {
    Uuid source;
    std::string name;
    /// Ends since the source was made.
    int count = 0;
    /// "The page example.com used more than 512 MB and was stopped; reload it from its properties."
    std::string sentence;
};
/// Each browser source whose page was ended for its memory at least once.
std::vector<PageMemoryStop> pageMemoryStops(const SceneCollection& collection, const MediaEngine& engine);

} // namespace divezuz
