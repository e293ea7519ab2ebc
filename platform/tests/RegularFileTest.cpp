// Reading stored files without waiting on them, and never past a limit.
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/RegularFileRead.h"

#include "tests/support/NotAFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace divezuz {
namespace {

TEST(RegularFile, ReadsUpToTheLimitAndRefusesOneBytePast) {
    testing::TempDir dir;
    testing::writeFile(dir / "ten", "0123456789");
    testing::writeFile(dir / "empty", "");
    struct Row {
        // A row with a value in read expects exactly that text, and one without expects an error
        // of the kind in refusal. The default refusal goes unchecked in rows that succeed.
        const char* name;
        std::filesystem::path path;
        std::size_t limit;
        std::optional<std::string> read;
        FileReadError::Kind refusal = FileReadError::Kind::failed;
    };
    // The limit is inclusive: the ten-byte file is read whole at 10 and refused at 9, not cut
    // short. By the same rule an empty file passes a limit of 0.
    const Row rows[] = {
        {"at the limit", dir / "ten", 10, "0123456789"},
        {"under it", dir / "ten", 64, "0123456789"},
        {"one byte past", dir / "ten", 9, std::nullopt, FileReadError::Kind::tooLarge},
        {"empty", dir / "empty", 0, ""},
        {"missing", dir / "none", 10, std::nullopt, FileReadError::Kind::missing},
        // The system says 0 for its size: only reading tells it is longer.
        {"sized 0 but longer", "/proc/self/status", 16, std::nullopt, FileReadError::Kind::tooLarge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto read = readRegularFile(row.path, row.limit);
        if (row.read) {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(*read, *row.read);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, row.refusal);
        }
    }
    EXPECT_EQ(readRegularFile(dir / "ten", 9).error().message(), "it is larger than 9 bytes");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Whole mebibytes are worded as such: 1 << 20 is 1048576 bytes, told as 1 MiB.
    EXPECT_EQ((FileReadError{FileReadError::Kind::tooLarge, 0, maxDocumentBytes}).message(),
              "it is larger than 32 MiB");
    EXPECT_EQ((FileReadError{FileReadError::Kind::tooLarge, 0, 1 << 20}).message(),
              "it is larger than 1 MiB");
}

TEST(RegularFile, WhatIsNoFileIsRefusedWithoutWaitingOnIt) {
    for (testing::NotAFile kind : testing::allNotAFiles) {
        SCOPED_TRACE(std::string(testing::toString(kind)));
        testing::TempDir dir;
        const auto path = dir / "doc.json";
        testing::makeNotAFile(path, kind);
        // Both start empty and are filled inside the timed call. The assertion on that call ends
        // the test first if it did not return in time, so neither is dereferenced while empty.
        std::optional<std::expected<std::string, FileReadError>> read;
        std::optional<std::expected<RegularFile, FileReadError>> opened;
        ASSERT_TRUE(testing::returnsWithoutWaiting(
            [&] {
                read = readRegularFile(path);
                // With the largest possible limit, size cannot be the reason for a refusal here.
                opened = RegularFile::open(path, UINT64_MAX);
            },
            {path}));
        ASSERT_FALSE(*read);
        ASSERT_FALSE(*opened);
        // A link loop fails while the path is being resolved, so there is no file whose type could
        // be judged.
        const auto expected = kind == testing::NotAFile::linkLoop ? FileReadError::Kind::failed
                                                                  : FileReadError::Kind::notRegular;
        EXPECT_EQ(read->error().kind, expected);
        EXPECT_EQ(opened->error().kind, expected);
    }
}

TEST(RegularFile, AnOpenFileIsRefusedPastItsSizeAndReopensByItsProcPath) {
    testing::TempDir dir;
    const auto path = dir / "clip.bin";
    testing::writeFile(path, std::string(1000, 'x'));
    auto small = RegularFile::open(path, 999);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().kind, FileReadError::Kind::tooLarge);
    EXPECT_EQ(small.error().limit, 999u);

    auto file = RegularFile::open(path, 1000);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->size(), 1000u);
    EXPECT_EQ(file->read(10).value_or(""), std::string(10, 'x'));
    // The argument is a cap, not an exact count. Getting 1000 bytes rather than 990 also shows
    // that this read starts at the beginning again, not after the 10 bytes read before.
    EXPECT_EQ(file->read(5000).value_or("").size(), 1000u) << "no more than the file holds";
    std::filesystem::remove(path);
    // Removed from its folder, the open file is still there by its descriptor.
    std::ifstream again(file->procPath());
    std::string text((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(text.size(), 1000u);
    // The path is gone by now, so the moved-to object can read only through the open descriptor it
    // took over.
    RegularFile moved = std::move(*file);
    EXPECT_EQ(moved.read(3).value_or(""), "xxx");
}

} // namespace
} // namespace divezuz
