#include "platform/image/RecipeChange.h"

#include <cmath>
#include <limits>

namespace divezuz::image_detail {

namespace {

double area(const Box& b) {
    return b.isEmpty() ? 0 : (b.x1 - b.x0) * (b.y1 - b.y0);
}

} // namespace

void ChangedArea::add(const Box& box) {
    if (box.isEmpty()) return;
    for (int i = 0; i < count_; ++i)
        if (boxes_[i].intersect(box) == box) return;
    if (count_ < kMaxBoxes) {
        boxes_[count_++] = box;
        return;
    }
    int best = 0;
    double growth = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count_; ++i) {
        const double g = area(boxes_[i].unite(box)) - area(boxes_[i]);
        if (g < growth || i == 0) {
            growth = g;
            best = i;
        }
    }
    boxes_[best] = boxes_[best].unite(box);
}

void ChangedArea::add(const ChangedArea& other) {
    for (int i = 0; i < other.count_; ++i)
        add(other.boxes_[i]);
}

namespace {

/// What two steps of the same kind may differ in and still be compared field by field.
enum class Besides { nothing, box, translation };

/// Whether two steps of the same kind draw the same from the same inputs, but for what `besides` says.
bool sameOwnFields(const Node& a, const Node& b, Besides besides = Besides::nothing) {
    if (a.step != b.step || a.inputs.size() != b.inputs.size() || a.mode != b.mode ||
        (besides != Besides::box && a.box != b.box) || a.values != b.values || a.kept != b.kept ||
        a.kernel != b.kernel || a.arguments != b.arguments || a.argumentSizes != b.argumentSizes ||
        a.cube != b.cube || a.bitmap != b.bitmap)
        return false;
    const Affine &p = a.affine, &q = b.affine;
    return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d &&
           (besides == Besides::translation || (p.tx == q.tx && p.ty == q.ty));
}

/// Whether a step draws a colour over a rectangle: a constant cropped.
bool solidRectangle(const Node& node) {
    return node.step == Step::crop && node.inputs[0]->step == Step::constant;
}

/// Everywhere either may draw. Sampling at a position reads texels up to one pixel away, so a
/// picture's edge may colour a pixel just outside its extent.
Box whole(const Node& before, const Node& now) {
    return before.extent.unite(now.extent).outset(1, 1);
}

/// Where a step's output may change when input `input` changes at `changed`, for steps whose reads
/// are the same around every position (what they ask of their input for one pixel, moved); infinite
/// for those that are not.
Box reachedThrough(const Node& node, std::size_t input, const Box& changed) {
    const Box one{0, 0, 1, 1}, far{4096, -3072, 4097, -3071};
    const Box a = inputRegion(node, input, one), b = inputRegion(node, input, far);
    if (!a.isFinite() || !b.isFinite() || a.isEmpty() || b.isEmpty()) return Box::infinite();
    const double left = one.x0 - a.x0, right = a.x1 - one.x1, below = one.y0 - a.y0, above = a.y1 - one.y1;
    if (far.x0 - b.x0 != left || b.x1 - far.x1 != right || far.y0 - b.y0 != below || b.y1 - far.y1 != above)
        return Box::infinite();
    // An input pixel read by outputs up to `right` to its left is reached from there, and so on.
    return Box{changed.x0 - right, changed.y0 - above, changed.x1 + left, changed.y1 + below};
}

/// Where the clamp's output changes when its input changes at `changed`: beyond each edge the edge's
/// pixels repeat, so a change that reaches an edge reaches on to infinity.
Box clamped(const Node& node, const Box& changed) {
    const Box& e = node.box;
    const Box inside =
        changed.intersect(Box{e.x0 + 0.5, e.y0 + 0.5, e.x1 - 0.5, e.y1 - 0.5}.outset(1e-6, 1e-6));
    if (inside.isEmpty()) return {};
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Box{inside.x0 <= e.x0 + 0.5 ? -inf : inside.x0, inside.y0 <= e.y0 + 0.5 ? -inf : inside.y0,
               inside.x1 >= e.x1 - 0.5 ? inf : inside.x1, inside.y1 >= e.y1 - 0.5 ? inf : inside.y1};
}

Box forwardBox(const Node& node, std::size_t input, const Box& changed) {
    switch (node.step) {
    case Step::crop:
        return changed.intersect(node.box);
    case Step::transform:
        return node.affine.map(changed);
    case Step::clamp:
        return clamped(node, changed);
    case Step::tile:
        return Box::infinite();
    case Step::materialize:
        // Read back between its texels, a pixel of the intermediate reaches one further.
        return changed.integral().outset(1, 1);
    case Step::generalKernel:
        // A kernel that says nothing of what it reads may read anywhere.
        if (!node.roi) return Box::infinite();
        return reachedThrough(node, input, changed).outset(1, 1);
    case Step::blur:
        return reachedThrough(node, input, changed).outset(1, 1);
    default:
        // The other steps read their inputs at the positions they are asked for.
        return changed;
    }
}

/// A video frame's bytes, or a texture's drawn into, are not known to stay; the bytes a texture was
/// filled from are, and the CPU renderer reads those.
bool live(const Node& node) {
    return node.step == Step::pixelBuffer || (node.step == Step::texture && !node.texture->cpuCopy);
}

/// Where a crop moved from `a` to `b` over the same input draws differently: between its old and new
/// edges (the frame of the box round both, less the part both keep), and where the input changed inside it.
ChangedArea movedCrop(const Box& a, const Box& b, const Box& both, const ChangedArea& inputChange) {
    const Box kept = a.intersect(b);
    ChangedArea changed = inputChange.intersect(b);
    if (kept.isEmpty()) {
        changed.add(a);
        changed.add(b);
    } else {
        const Box round = a.unite(b);
        changed.add(Box{round.x0, round.y0, round.x1, kept.y0});
        changed.add(Box{round.x0, kept.y1, round.x1, round.y1});
        changed.add(Box{round.x0, kept.y0, kept.x0, kept.y1});
        changed.add(Box{kept.x1, kept.y0, round.x1, kept.y1});
    }
    // A pixel whose centre lies just past an edge may still be coloured by it.
    return changed.mapped([&](const Box& box) { return box.outset(1, 1).intersect(both); });
}

ChangedArea change(const Node& before, const Node& now, const KeptChanges* kept) {
    const Box both = whole(before, now);
    // A source hands out the same picture of a frame until its next one: those bytes stay while any
    // picture of them lives, and the one drawn last is held until this comparison is done.
    if (now.step == Step::pixelBuffer && before.step == Step::pixelBuffer && now.pixelBuffer &&
        now.pixelBuffer == before.pixelBuffer)
        return {};
    if (live(now) || live(before)) return ChangedArea(both);
    // A wipe's scenes are cropped to an edge that moves every frame, over layers most of which stay.
    if (before.step == Step::crop && now.step == Step::crop && before.box != now.box &&
        sameOwnFields(before, now, Besides::box))
        return movedCrop(before.box, now.box, both, change(*before.inputs[0], *now.inputs[0], kept));
    // A block of colour moved without turning (a test pattern's, say) is a crop of the colour moved: only
    // its edges' strips change, not all it covered before and covers now.
    if (before.step == Step::transform && now.step == Step::transform && now.affine.b == 0 &&
        now.affine.c == 0 && sameOwnFields(before, now, Besides::translation) &&
        solidRectangle(*before.inputs[0]) && solidRectangle(*now.inputs[0]) &&
        sameOwnFields(*before.inputs[0], *now.inputs[0]) &&
        sameOwnFields(*before.inputs[0]->inputs[0], *now.inputs[0]->inputs[0]))
        return movedCrop(before.extent, now.extent, both, {});
    if (!sameOwnFields(before, now) || before.texture != now.texture) {
        // A kept intermediate drawn from the one before it changed only where it was drawn again.
        ChangedArea changed;
        if (kept && before.step == Step::materialize && now.step == Step::materialize && before.kept &&
            now.kept && kept->changedSince(before.kept, now.kept, changed))
            return changed.mapped([&](const Box& b) { return b.integral().outset(1, 1).intersect(both); });
        return ChangedArea(both);
    }
    // The same kept intermediate holds the same pixels.
    if (now.step == Step::materialize && now.kept) return {};
    ChangedArea reached;
    for (std::size_t i = 0; i < now.inputs.size(); ++i)
        reached.add(change(*before.inputs[i], *now.inputs[i], kept).mapped([&](const Box& b) {
            // Nothing draws outside both extents.
            return forwardBox(now, i, b).intersect(both);
        }));
    return reached;
}

} // namespace

ChangedArea recipeChange(const Node& before, const Node& now, const KeptChanges* kept) {
    return change(before, now, kept);
}

bool readsLiveBuffers(const Node& node) {
    if (live(node)) return true;
    for (const NodeRef& input : node.inputs)
        if (readsLiveBuffers(*input)) return true;
    return false;
}

} // namespace divezuz::image_detail
