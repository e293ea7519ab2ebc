/*
 * Checks how a recording gets its file name: a template is expanded with date, canvas, scene and
 * profile, the text is cleaned into one path component, and a base name is chosen that no existing
 * file or later part would clash with. The file system is stood in for by a predicate that says
 * whether a path is taken, so no test touches the disk.
 */
#include "VavirAzozuzOda/recording/RecordingFilename.h"

#include <gtest/gtest.h>

#include <set>

using namespace divezuz;
namespace RF = RecordingFilename;

namespace {

// The fields have single digits, so missing zero padding would show, and month and minute differ,
// so mixing up %MM and %mm would too.
const RF::DateFields march5{2026, 3, 5, 9, 7, 3};

TEST(RecordingFilename, TemplatesExpandTokensOnceAndInOrder) {
    struct Case {
        std::string_view nameTemplate;
        std::optional<CanvasID> canvas;
        std::string_view scene;
        std::string expected;
    };
    // In "%%MM" the first percent sign starts no token and stays, giving "%03". A scene called
    // "Show %MM" comes out unchanged because inserted text is not scanned again. Without a canvas,
    // the space before its token is trimmed away.
    const Case cases[] = {
        {RF::defaultTemplate, CanvasID::landscape, "", "Divezuz 2026-03-05 09.07.03 16x9"},
        {RF::defaultTemplate, CanvasID::vertical, "", "Divezuz 2026-03-05 09.07.03 9x16"},
        {RF::defaultTemplate, std::nullopt, "", "Divezuz 2026-03-05 09.07.03"},
        {"%%MM", std::nullopt, "", "%03"},
        {"%XYZ %mm %MM", std::nullopt, "", "%XYZ 07 03"},
        {"%scene", std::nullopt, "News/Live: 10:00", "News-Live- 10-00"},
        {"%scene", std::nullopt, "Show %MM", "Show %MM"},
        {"%profile", std::nullopt, "", "Evening"},
        {"", std::nullopt, "", "Divezuz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RF::expand(c.nameTemplate, march5, c.canvas, c.scene, "Evening"), c.expected)
            << c.nameTemplate;
    EXPECT_EQ(RF::expand("%YY", RF::DateFields{2007, 1, 1, 0, 0, 0}, std::nullopt, "", ""), "07");
    EXPECT_EQ(RF::expand("%CCYY-%MM", RF::DateFields{}, std::nullopt, "", ""), "0000-00");
}

// Whitespace runs, including line separators and control characters such as U+0085, become one
// space, while a no-break space is kept. A name with nothing left after trimming falls back to
// "Divezuz".
TEST(RecordingFilename, CleaningKeepsOneSafeComponentOfAtMost200Bytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a \t\t b  ", "a b"}, {"...hidden.", "hidden"},
        {"a\u2028b", "a b"},     {"///", "---"},
        {" . . ", "Divezuz"},    {"", "Divezuz"},
        {"x\u0085y", "x y"},     {"caf\u00e9\u00a0", "caf\u00e9\u00a0"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RF::sanitize(in), out) << in;

    EXPECT_EQ(RF::sanitize(std::string(300, 'a')), std::string(200, 'a'));
    std::string twoByte;
    for (int i = 0; i < 101; ++i)
        twoByte += "\u00e9";
    // 101 two-byte letters make 202 bytes, so the limit counts bytes, not characters, and 100
    // letters remain.
    EXPECT_EQ(RF::sanitize(twoByte).size(), 200u);
    // The boundary falls inside a flag (two four-byte scalars): the whole flag is left out.
    const auto flagged = std::string(196, 'a') + "\U0001F1E9\U0001F1EA";
    // The first half of the flag would end exactly at byte 200, so a cut between scalars would
    // keep it.
    EXPECT_EQ(RF::sanitize(flagged), std::string(196, 'a'));
    // The cut at 200 bytes leaves a trailing space, which must be trimmed after cutting, not just
    // before.
    EXPECT_EQ(RF::sanitize(std::string(199, 'a') + " b"), std::string(199, 'a'));
}

TEST(RecordingFilename, PartNamesAndNamesThatCollideWithNothing) {
    EXPECT_EQ(RF::partURL("/f", "Show", "mov", 1), std::filesystem::path("/f/Show.mov"));
    EXPECT_EQ(RF::partURL("/f", "Show", "mov", 2), std::filesystem::path("/f/Show (2).mov"));
    EXPECT_EQ(RF::partURL("/f", "Show", "mov", 10), std::filesystem::path("/f/Show (10).mov"));

    // The names are captured by value because the returned predicate outlives the parameter.
    auto in = [](std::set<std::string> names) {
        return [names](const std::filesystem::path& p) { return names.contains(p.filename().string()); };
    };
    EXPECT_EQ(RF::uniqueBaseName("Show", "/f", "mp4", in({"Show.mp4"})), "Show-2");
    // "Show (2).mp4" is the name the second part of "Show" would take, so the base name is refused
    // even though "Show.mp4" is free.
    EXPECT_EQ(RF::uniqueBaseName("Show", "/f", "mp4", in({"Show (2).mp4"})), "Show-2");
    EXPECT_EQ(RF::uniqueBaseName("Show", "/f", "mp4", in({"Show.mp4", "Show-2.mp4"})), "Show-3");
    EXPECT_EQ(RF::uniqueBaseName("Show", "/f", "mp4", in({"Show.mov"})), "Show");
    EXPECT_EQ(RF::uniqueBaseName("a/b", "/f", "mp4", in({})), "a-b");
    // A file system that answers "taken" for every name (a folder path holding a NUL reads as its
    // parent) ends the search instead of spinning.
    int asked = 0;
    EXPECT_EQ(
        RF::uniqueBaseName("Show", "/f", "mp4", [&](const std::filesystem::path&) { return ++asked > 0; }),
        std::nullopt);
    // The bound allows about two questions per try, one for the plain name and one for its later
    // parts.
    EXPECT_LE(asked, 2 * RF::maxUniqueNameTries + 2);
}

} // namespace
