#pragma once
/// What the master row and the channel rows share: a rounded card that lays its pieces out in one
/// line when the offered width holds them all, else in two, and never asks the layout again until
/// that choice changes.

#include "app/kit/Theme.h"

#include <QWidget>

#include <vector>

namespace divezuz::mixer {

class StripRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideHeight = 44;

    bool isCompact() const { return compact_; }
    /// Two lines of 28 points with room above, between and below.
    static int compactHeight();

protected:
    /// One piece of a line: a fixed width, or the room left over (`flex`) but at least `width`.
    struct Piece {
        QWidget* widget = nullptr;
        int width = 0;
        bool flex = false;
        /// Height of the piece inside its 28-point band; 0 takes the widget's own.
        int height = 0;
    };

    explicit StripRow(QWidget* parent);

    /// The narrowest width that holds the wide layout.
    virtual int wideWidth() const = 0;
    /// Places the pieces for the current layout in the current size.
    virtual void place() = 0;
    /// Called when the layout switches, before `place`.
    virtual void layoutChanged() {}
    virtual kit::KitColor fill() const = 0;

    /// Lays `pieces` left to right in `band`, `spacing` apart, each centred vertically; returns the
    /// rectangles they were given.
    static std::vector<QRect> lay(const std::vector<Piece>& pieces, QRect band, int spacing);
    /// A wide layout's width for fixed widths, flexible minimums and the number of gaps between them.
    static int wideWidthFor(int pieceWidths, int gaps);
    /// The level column: meter (10 high) over fader (16 high), 2 apart, centred in `area`.
    static void placeLevel(QWidget* meter, QWidget* fader, QRect area);

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    /// Chooses the layout for `width`; true when it changed.
    bool choose(int width);

private:
    bool compact_ = false;
};

} // namespace divezuz::mixer
