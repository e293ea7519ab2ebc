/*
 * Checks the multiview grid in coordinates from 0 to 1: preview and program share the top half,
 * and the scene cells fill rows in the bottom half, with a gap around the cells. The list starts
 * with preview and program, so scene i is found at index 2 + i. Expected rectangles are worked out
 * from the gap, the column count and the number of rows.
 */
#include "VavirAzozuzOda/geometry/MultiviewLayout.h"

#include <gtest/gtest.h>

using namespace divezuz;
using MultiviewLayout::Cell;

namespace {

void expectRect(const NormRect& actual, const NormRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.width, expected.width, 1e-12);
    EXPECT_NEAR(actual.height, expected.height, 1e-12);
}

} // namespace

TEST(Multiview, CellsForEachSceneCount) {
    // Four columns leave room for five gaps: (1 - 5 * 0.006) / 4 = 0.2425 is the cell width, and
    // each column starts 0.2485 after the one before.
    const double xs[] = {0.006, 0.2545, 0.503, 0.7515};
    struct Row {
        int scenes;
        std::size_t sceneCells;
        double height;
    };
    // One row keeps the height equal to the width, 0.2425. Two rows have to share the half: (0.5 -
    // 3 * 0.006) / 2 = 0.241. Twelve scenes are cut to the limit of 8.
    for (Row row : {Row{0, 0, 0}, Row{1, 1, 0.2425}, Row{4, 4, 0.2425}, Row{5, 5, 0.241}, Row{8, 8, 0.241},
                    Row{12, 8, 0.241}}) {
        SCOPED_TRACE(row.scenes);
        const auto cells = MultiviewLayout::cells(row.scenes, 4, 8, 0.006);
        ASSERT_EQ(cells.size(), 2 + row.sceneCells);
        EXPECT_EQ(cells[0].role, Cell::Role::preview());
        expectRect(cells[0].rect, {0.006, 0.006, 0.491, 0.491});
        EXPECT_EQ(cells[1].role, Cell::Role::program());
        expectRect(cells[1].rect, {0.503, 0.006, 0.491, 0.491});
        for (std::size_t i = 0; i < row.sceneCells; ++i) {
            const Cell& cell = cells[2 + i];
            EXPECT_EQ(cell.role, Cell::Role::scene(static_cast<int>(i)));
            const double y = i < 4 ? 0.506 : 0.506 + 0.006 + row.height;
            expectRect(cell.rect, {xs[i % 4], y, 0.2425, row.height});
            // Nothing leaves the picture's gap at the right or the bottom.
            EXPECT_NEAR(cell.rect.x + cell.rect.width, i % 4 == 3 ? 0.994 : cell.rect.x + 0.2425, 1e-12);
            EXPECT_LE(cell.rect.y + cell.rect.height, 0.994 + 1e-12);
        }
    }
    // The fifth scene opens the second row.
    expectRect(MultiviewLayout::cells(5)[6].rect, {0.006, 0.753, 0.2425, 0.241});
    EXPECT_EQ(MultiviewLayout::cells(12), MultiviewLayout::cells(12, 4, 8, 0.006)) << "the callers' values";
}

TEST(Multiview, OtherGridsAndRoles) {
    // Two columns of eight scenes need four rows; they shrink to fit the bottom half.
    const auto cells = MultiviewLayout::cells(8, 2, 8, 0.01);
    ASSERT_EQ(cells.size(), 10u);
    // Here w is 0.485 and h is 0.45 / 4 = 0.1125. The last cell starts at y = 0.8775 and ends at
    // 0.99, one gap above the bottom edge.
    const double w = (1 - 0.01 * 3) / 2;
    const double h = (0.5 - 0.01 * 5) / 4;
    expectRect(cells.back().rect, {0.01 + 0.01 + w, 0.5 + 0.01 + 3 * (0.01 + h), w, h});
    EXPECT_NEAR(cells.back().rect.y + h, 0.99, 1e-12);

    EXPECT_EQ(Cell::Role::preview(), (Cell::Role{Cell::Role::Kind::preview, 3}))
        << "only scenes carry an index";
    EXPECT_NE(Cell::Role::scene(1), Cell::Role::scene(2));
    EXPECT_NE(Cell::Role::preview(), Cell::Role::program());
    // A limit of zero scenes still leaves preview and program.
    EXPECT_EQ(MultiviewLayout::cells(3, 4, 0, 0.006).size(), 2u);
}
