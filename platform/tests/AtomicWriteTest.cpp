/*
 * Exercises writeFileAtomically on real files in a temporary folder that each test makes for
 * itself. The tests read the target back after a write, and check its permission bits, the error a
 * failed write returns and the number of entries left in the folder, which would give away a
 * forgotten temporary file.
 */
#include "platform/foundation/AtomicWrite.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace divezuz {
namespace {

// Counts files and subfolders of this one folder without descending; the iterator leaves out "."
// and "..", so a folder holding just the target counts as 1.
std::size_t entriesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(AtomicWrite, CreatesAndReplacesLeavingNoTemporaryFiles) {
    testing::TempDir dir;
    auto file = dir / "doc.json";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("first")));
    EXPECT_EQ(testing::readFile(file), "first");
    // Empty contents must still replace the old text, not leave "first" in place.
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("")));
    EXPECT_EQ(testing::readFile(file), "");
    std::string big(3 * 1024 * 1024, 'x');
    // The zero byte would expose code that treats the contents as a C string, and the 3 MiB size
    // code that gives up after a partial write.
    big[12345] = '\0';
    ASSERT_TRUE(writeFileAtomically(file, std::string_view(big)));
    EXPECT_EQ(testing::readFile(file), big);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicWrite, ReplacingKeepsThePermissionBits) {
    testing::TempDir dir;
    auto file = dir / "secret.json";
    testing::writeFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("new")));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::readFile(file), "new");
}

TEST(AtomicWrite, FailuresSayWhatFailedAndCleanUp) {
    testing::TempDir dir;
    auto missing = writeFileAtomically(dir / "no-such-folder" / "a.json", std::string_view("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FileError::Kind::createTemporary);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().message().find("a.json"), std::string::npos);

    // A folder standing where the file should go cannot be replaced; the temporary must not linger.
    std::filesystem::create_directory(dir / "taken");
    auto overFolder = writeFileAtomically(dir / "taken", std::string_view("x"));
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error().kind, FileError::Kind::replace);
    // The one entry is the folder "taken" itself.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

TEST(AtomicWrite, LongFileNamesStillFitTheirTemporary) {
    testing::TempDir dir;
    // Common Linux file systems limit a name to 255 bytes, so a temporary named by adding more
    // than five characters to this one could not be created.
    auto file = dir / std::string(250, 'n');
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("long")));
    EXPECT_EQ(testing::readFile(file), "long");
}

} // namespace
} // namespace divezuz
