// The installed fonts as the pickers and the rasteriser see them, on the fonts the build machine
// installs (URW base 35, Liberation, DejaVu): exact names only, faces in a stable order.
#include "VavirAzozuzOda/sources/FontCatalog.h"
#include "VavirAzozuzOda/sources/TextRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace divezuz {
namespace {

// Keeps the order of the faces, so one comparison checks both which styles there are and how they
// are sorted.
std::vector<std::string> styles(const std::vector<FontCatalog::Face>& faces) {
    std::vector<std::string> out;
    for (const auto& face : faces)
        out.push_back(face.style);
    return out;
}

TEST(FontCatalog, FamiliesAreListedOnceEach) {
    std::vector<std::string> families = FontCatalog::families();
    // A set drops repeats, so equal sizes prove that no family is listed twice.
    std::set<std::string> unique(families.begin(), families.end());
    EXPECT_EQ(unique.size(), families.size());
    for (const char* family : {"Nimbus Sans", "Liberation Sans", "DejaVu Sans"})
        EXPECT_TRUE(unique.contains(family)) << family;
}

TEST(FontCatalog, MembersOfAFamilyByWeightThenSlant) {
    std::vector<FontCatalog::Face> nimbus = FontCatalog::members("Nimbus Sans");
    EXPECT_EQ(styles(nimbus), (std::vector<std::string>{"Regular", "Italic", "Bold", "Bold Italic"}));
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(nimbus.size(), 4u);
    EXPECT_EQ(nimbus[2], (FontCatalog::Face{"NimbusSans-Bold", "Nimbus Sans", "Bold", 700, false}));
    EXPECT_TRUE(nimbus[1].italic);
    // Narrow faces are a family of their own, and names are never matched loosely.
    for (const auto& face : nimbus)
        EXPECT_EQ(face.family, "Nimbus Sans");
    // Wrong case, a missing space, an unknown name and an empty name each give an empty list, not
    // an error.
    EXPECT_TRUE(FontCatalog::members("nimbus sans").empty());
    EXPECT_TRUE(FontCatalog::members("NimbusSans").empty());
    EXPECT_TRUE(FontCatalog::members("No Such Family").empty());
    EXPECT_TRUE(FontCatalog::members("").empty());
}

TEST(FontCatalog, FindsAFaceByItsExactName) {
    struct Row {
        std::string name;
        std::optional<std::string> postScript;
    };
    // A PostScript name, a full name or a family name finds a face. Wrong case, a misspelling, a
    // font that isn't installed and an empty name find none, and no substitute is offered.
    for (const Row& row : {Row{"NimbusSans-Italic", "NimbusSans-Italic"},
                           Row{"Liberation Sans Bold", "LiberationSans-Bold"}, // full name
                           Row{"Liberation Serif", "LiberationSerif"}, // a family stands for its regular face
                           Row{"nimbussans-italic", std::nullopt}, Row{"Helvtica-Bold", std::nullopt},
                           Row{"Helvetica-Bold", std::nullopt}, Row{"", std::nullopt}}) {
        std::optional<FontCatalog::Face> face = FontCatalog::find(row.name);
        // Turns a miss into an empty optional, so hits and misses share one comparison.
        EXPECT_EQ(face ? std::optional(face->postScript) : std::nullopt, row.postScript) << row.name;
    }
}

TEST(FontCatalog, TheRasteriserDrawsWithWhatTheCatalogFinds) {
    EXPECT_EQ(FontCatalog::fallback(),
              (FontCatalog::Face{"NimbusSans-Bold", "Nimbus Sans", "Bold", 700, false}));
    // An exact name keeps its own family, weight and slant.
    TextRasterizer::Face italic = TextRasterizer::resolveFont(std::string("LiberationSans-Italic"));
    EXPECT_EQ(italic.family, "Liberation Sans");
    EXPECT_EQ(italic.weight, 400);
    EXPECT_TRUE(italic.italic);
    // The same name in lower case is a miss, so the fallback's family, weight and upright slant
    // come back and nothing of the italic request remains.
    TextRasterizer::Face unknown = TextRasterizer::resolveFont(std::string("liberationsans-italic"));
    EXPECT_EQ(unknown.family, "Nimbus Sans");
    EXPECT_EQ(unknown.weight, 700);
    EXPECT_FALSE(unknown.italic);
}

} // namespace
} // namespace divezuz
