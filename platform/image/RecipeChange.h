#pragma once
/// Where one picture's recipe draws differently from another's: the frames of a moving picture are
/// mostly the same steps over the same pictures, with a few steps moved or replaced, so a renderer
/// that kept the last frame need only draw again where those few steps reach.

#include "platform/image/ImageRecipe.h"

#include <cstdint>

namespace divezuz::image_detail {

/// A few rectangles, kept apart while they are few, so that a change at two far corners of a picture
/// does not spread over everything between them.
class ChangedArea {
public:
    static constexpr int kMaxBoxes = 4;

    ChangedArea() = default;
    explicit ChangedArea(const Box& box) { add(box); }

    /// Adds `box`; with no room left, into the box it grows least.
    void add(const Box& box);
    void add(const ChangedArea& other);
    /// Each box mapped through `map` (Box → Box).
    template <class Map> ChangedArea mapped(Map map) const {
        ChangedArea out;
        for (int i = 0; i < count_; ++i)
            out.add(map(boxes_[i]));
        return out;
    }
    ChangedArea intersect(const Box& box) const {
        return mapped([&](const Box& b) { return b.intersect(box); });
    }

    bool isEmpty() const { return count_ == 0; }
    int count() const { return count_; }
    const Box& operator[](int i) const { return boxes_[i]; }

private:
    Box boxes_[kMaxBoxes];
    int count_ = 0;
};

/// What a renderer knows of the intermediates it keeps (see Node::kept): where the one kept as `now`
/// differs from the one kept as `before`, when it was drawn from it.
class KeptChanges {
public:
    virtual bool changedSince(std::uint64_t before, std::uint64_t now, ChangedArea& changed) const = 0;

protected:
    ~KeptChanges() = default;
};

/// The positions at which `now` may evaluate to other values than `before`, in their own coordinates:
/// empty when both draw the same; a box may reach infinity where nothing bounds the change. A video
/// frame counts as changed wherever it reaches unless it is the same picture of it (one
/// Image::fromPixelBuffer), whose bytes stay while it lives; a texture not filled from a bitmap counts
/// as changed even when it is the same one, since what is drawn into it is not known.
ChangedArea recipeChange(const Node& before, const Node& now, const KeptChanges* kept = nullptr);

/// Whether the recipe reads such bytes: a video frame or a texture drawn into, whose buffers holding
/// the recipe would hold.
bool readsLiveBuffers(const Node& node);

} // namespace divezuz::image_detail
