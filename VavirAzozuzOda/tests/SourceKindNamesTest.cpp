/*
 * Checks that the source kinds have distinct, non-empty display names and symbols, and pins the
 * exact wording of some of them.
 */
#include "VavirAzozuzOda/model/SourceKindNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace divezuz {
namespace {

TEST(SourceKindNames, EveryKindHasItsOwnNameAndSymbol) {
    // Sets drop duplicates, so two kinds sharing a name would leave fewer names than kinds and
    // fail the size checks after the loop. The empty checks are separate because a single empty
    // name would still count as distinct.
    std::set<std::string_view> names, symbols;
    for (SourceKind kind : allSourceKinds) {
        EXPECT_FALSE(displayName(kind).empty()) << toString(kind);
        EXPECT_FALSE(symbolName(kind).empty()) << toString(kind);
        names.insert(displayName(kind));
        symbols.insert(symbolName(kind));
    }
    EXPECT_EQ(names.size(), allSourceKinds.size());
    EXPECT_EQ(symbols.size(), allSourceKinds.size());
}

TEST(SourceKindNames, TheWordingUsersSee) {
    struct Row {
        SourceKind kind;
        std::string_view name;
        std::string_view symbol;
    };
    // These strings are compared exactly, so a change of wording, spelling or case has to be made
    // here as well.
    const Row rows[] = {
        {SourceKind::screen, "Display", "display"},
        {SourceKind::color, "Colour", "paintpalette"},
        {SourceKind::text, "Text", "textformat"},
        {SourceKind::zaduda, "Zaduda iPhone", "iphone"},
        {SourceKind::appAudio, "Application audio", "app.badge"},
        {SourceKind::testPattern, "Test signal", "square.grid.3x3.topleft.filled"},
        {SourceKind::tone, "Test tone", "waveform"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(displayName(row.kind), row.name);
        EXPECT_EQ(symbolName(row.kind), row.symbol);
    }
}

} // namespace
} // namespace divezuz
