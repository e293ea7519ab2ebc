#pragma once
/// A crop of a source: fractions of its width (left, right) and height (top, bottom) trimmed away.

namespace divezuz {

struct EdgeCrop {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static constexpr EdgeCrop none() { return {}; }

    bool isEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    /// The visible fraction of the source's width; never below 0.001 so sizes stay drawable.
    double visibleWidth() const;
    double visibleHeight() const;

    friend bool operator==(const EdgeCrop&, const EdgeCrop&) = default;
};

} // namespace divezuz
