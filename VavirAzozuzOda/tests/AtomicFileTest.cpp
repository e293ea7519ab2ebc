/*
 * Exercises atomic writing, the backup, reading with fallback and the sweeping of temporaries, on
 * real files in a temporary folder. Most tests write single digits, which are complete JSON
 * documents, and then check the target, its ".bak" neighbour and any ".tmp" leftovers. Where a
 * step has to fail, a FailingFileOps naming that step is passed as the last argument, so no full
 * disk or special file system is needed. Sweeping goes by age, so those tests first set the files'
 * modification times.
 */
#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/tests/FailingFileOps.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <sys/time.h>

namespace divezuz {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The span only views the string. In a call such as write(bytesOf("1"), target) the temporary
// string lives until the whole expression ends, but a span stored in a variable would dangle.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Looks only at the folder itself, not below it. Hidden names are included, which matters because
// the temporaries start with a dot.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename().string());
    return out;
}

// Sets both access and modification time, on a link itself if the path is one. Rounding down keeps
// the microseconds from going negative before 1970: -1.25 becomes -2 s and 750000 µs. A failed
// assertion leaves only this helper, and the calling test goes on.
void setModified(const fs::path& path, Date date) {
    double whole = std::floor(date.unixTime());
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(whole);
    times[0].tv_usec = times[1].tv_usec = static_cast<suseconds_t>((date.unixTime() - whole) * 1e6);
    ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

// Reads the document as an integer. Valid JSON of another type counts as undecodable, which sends
// the reader to the backup just as malformed text does.
std::optional<std::int64_t> readNumber(const fs::path& path) {
    return AtomicFile::readDecodable(path, [](const Json& v) { return json::asInt(v); });
}

TEST(AtomicFile, KeepsThePreviousVersionAsBackupAndCreatesMissingFolders) {
    TempDir dir;
    const fs::path target = dir / "a" / "b" / "doc.json";
    ASSERT_TRUE(AtomicFile::write(bytesOf("1"), target));
    EXPECT_EQ(readFile(target), "1");
    // The first write had no earlier version to keep, so there is no backup yet.
    EXPECT_FALSE(fs::exists(AtomicFile::backupURL(target)));

    ASSERT_TRUE(AtomicFile::write(bytesOf("2"), target));
    ASSERT_TRUE(AtomicFile::write(bytesOf("3"), target));
    EXPECT_EQ(readFile(target), "3");
    // Only one earlier version is kept: after writing 1, 2 and 3 the backup holds 2, and 1 is
    // gone.
    EXPECT_EQ(readFile(dir / "a" / "b" / "doc.json.bak"), "2");
    EXPECT_TRUE(temporaries(target.parent_path()).empty());

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type bits, so that only the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AtomicFile, AnInterruptedWriteLeavesTheDocumentAndItsBackupReadable) {
    struct Case {
        const char* failing;
        const char* message;
        const char* backupAfter; // a failed rename has already refreshed the backup
    };
    // Each row lets one step of the write fail. Up to close the old pair stays as it was, target 2
    // and backup 1. The backup is refreshed between close and rename, so a failed rename leaves 2
    // in both.
    const Case cases[] = {
        {"open", "open failed: No space left on device", "1"},
        {"write", "write failed: No space left on device", "1"},
        {"fsync", "fsync failed: No space left on device", "1"},
        {"close", "close failed: No space left on device", "1"},
        {"rename", "rename failed: No space left on device", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempDir dir;
        const fs::path target = dir / "doc.json";
        ASSERT_TRUE(AtomicFile::write(bytesOf("1"), target));
        ASSERT_TRUE(AtomicFile::write(bytesOf("2"), target));

        testing::FailingFileOps ops;
        ops.failing = c.failing;
        ops.error = ENOSPC;
        // The new content is longer than the old, so even a partial overwrite of the target would
        // show in the check for "2".
        auto result = AtomicFile::write(bytesOf("333333333333333"), target, ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(readFile(target), "2");
        EXPECT_EQ(readFile(AtomicFile::backupURL(target)), c.backupAfter);
        // A failed write must also clear away its own temporary, or each failure would leave one
        // more file behind.
        EXPECT_TRUE(temporaries(dir.path()).empty());
        EXPECT_EQ(readNumber(target), 2);
    }
}

TEST(AtomicFile, CopiesTheBackupWhereHardLinksAreRefused) {
    TempDir dir;
    const fs::path target = dir / "doc.json";
    ASSERT_TRUE(AtomicFile::write(bytesOf("1"), target));
    // Makes hard linking fail as on a file system that does not allow it. The write must still
    // succeed and produce the backup by copying.
    testing::FailingFileOps ops;
    ops.failing = "link";
    ops.error = EPERM;
    ASSERT_TRUE(AtomicFile::write(bytesOf("2"), target, ops));
    EXPECT_EQ(readFile(AtomicFile::backupURL(target)), "1");
    // A count of 1 means that no other name shares the backup's data, so later changes to the
    // target cannot reach it.
    EXPECT_EQ(fs::hard_link_count(AtomicFile::backupURL(target)), 1u);
}

TEST(AtomicFile, AFailedFolderSyncDoesNotFailTheWrite) {
    TempDir dir;
    testing::FailingFileOps ops;
    // A failure to sync the folder is swallowed: the write reports success and the new content can
    // be read.
    ops.failing = "syncFolder";
    ASSERT_TRUE(AtomicFile::write(bytesOf("1"), dir / "doc.json", ops));
    EXPECT_EQ(readFile(dir / "doc.json"), "1");
}

TEST(AtomicFile, ReadingFallsBackToTheBackup) {
    // A nullopt means that the file is not created at all, while an empty string creates a file of
    // zero length. Both make the reader go on to the backup.
    struct Case {
        const char* name;
        std::optional<std::string> target;
        std::optional<std::string> backup;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"target only", "5", std::nullopt, 5},
        {"both good", "5", "4", 5},
        {"empty target", "", "4", 4},
        {"malformed target", "{\"a\":", "4", 4},
        {"undecodable target", "\"text\"", "4", 4},
        {"missing target", std::nullopt, "4", 4},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"both bad", "x", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "doc.json";
        if (c.target) writeFile(target, *c.target);
        if (c.backup) writeFile(AtomicFile::backupURL(target), *c.backup);
        EXPECT_EQ(readNumber(target), c.expected);
        // Existence is about files, not content. In the "both bad" row nothing can be decoded, yet
        // the document exists because its files are there.
        EXPECT_EQ(AtomicFile::exists(target), c.target || c.backup);
    }
}

TEST(AtomicFile, AnEmptyWriteLeavesAnEmptyTargetThatReadsAsMissing) {
    TempDir dir;
    const fs::path target = dir / "doc.json";
    ASSERT_TRUE(AtomicFile::write(bytesOf("7"), target));
    // An empty write succeeds and moves 7 into the backup. The reader skips the empty target,
    // which is why 7 still comes back below.
    ASSERT_TRUE(AtomicFile::write(bytesOf(""), target));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(readNumber(target), 7);
}

TEST(AtomicFile, RemoveIsSilentAndTakesTheBackupToo) {
    TempDir dir;
    const fs::path target = dir / "doc.json";
    // Neither file is there yet, and removing must pass without complaint.
    AtomicFile::remove(target);
    // A backup alone makes the document exist. If remove left it behind, the deleted content would
    // come back through the reading fallback.
    writeFile(AtomicFile::backupURL(target), "1");
    EXPECT_TRUE(AtomicFile::exists(target));
    AtomicFile::remove(target);
    EXPECT_FALSE(AtomicFile::exists(target));
}

TEST(AtomicFile, SweepsOnlyStaleTemporariesOfItsPrefix) {
    TempDir dir;
    // Whole seconds, so that "exactly 60 s" survives the file system's time resolution.
    const Date now = Date::fromUnix(std::floor(Date::now().unixTime()));
    // A temporary's name is a dot, the document's name, a UUID and ".tmp". The sweep for one
    // document matches on that leading part.
    const fs::path old = dir / ".A.json.11111111-1111-1111-1111-111111111111.tmp";
    const fs::path recent = dir / ".A.json.22222222-2222-2222-2222-222222222222.tmp";
    const fs::path other = dir / "A.json.tmp"; // not hidden: never a temporary of ours
    for (const auto& p : {old, recent, other})
        writeFile(p, "x");
    setModified(old, now.addingTimeInterval(-61));
    setModified(recent, now.addingTimeInterval(-60));
    setModified(other, now.addingTimeInterval(-600));

    // The sweep for another document must not touch this one's temporaries, even though the first
    // is already 61 s old.
    AtomicFile::removeStaleTemps(dir / "index.json", now);
    EXPECT_TRUE(fs::exists(old));

    AtomicFile::removeStaleTemps(dir / "A.json", now);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent)); // exactly 60 s is not stale
    EXPECT_TRUE(fs::exists(other));

    // The folder-wide sweep does not ask which document a temporary belongs to. Moving the time on
    // by one second makes the second file 61 s old and therefore stale; the file without the
    // leading dot stays, though far older.
    AtomicFile::removeStaleTempsIn(dir.path(), now.addingTimeInterval(1));
    EXPECT_FALSE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(other));
}

TEST(AtomicFile, AWriteSweepsItsOwnStaleTemporariesAndOneWithoutADateCountsAsStale) {
    TempDir dir;
    const fs::path stale = dir / ".A.json.33333333-3333-3333-3333-333333333333.tmp";
    const fs::path fresh = dir / ".A.json.44444444-4444-4444-4444-444444444444.tmp";
    const fs::path foreign = dir / ".index.json.55555555-5555-5555-5555-555555555555.tmp";
    for (const auto& p : {stale, fresh, foreign})
        writeFile(p, "x");
    setModified(stale, Date::now().addingTimeInterval(-61));
    setModified(foreign, Date::now().addingTimeInterval(-61));
    // An ordinary write sweeps too, but only for its own document: the equally old temporary of
    // index.json stays, and so does the fresh one, which could belong to a write still under way.
    ASSERT_TRUE(AtomicFile::write(bytesOf("1"), dir / "A.json"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(foreign));

    testing::FailingFileOps ops;
    // With the modification time unavailable, age cannot be judged and the file counts as stale,
    // so even the temporary created a moment ago goes.
    ops.failing = "mtime";
    AtomicFile::removeStaleTempsIn(dir.path(), Date::now(), ops);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(foreign));
}

TEST(AtomicFile, EncodesSortedPrettyUnescapedAndRefusesNaN) {
    // The keys are given as b, a and must come out as a, b. The slash must stay a plain "/" and
    // not become "\/", and a line break shows the indented layout.
    auto bytes = AtomicFile::encode(Json{{"b", "x/y"}, {"a", 1}});
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
    EXPECT_NE(text.find("x/y"), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos);

    TempDir dir;
    // JSON has no NaN, so encoding fails. It does so before the disk is touched, as the folder
    // that a write would have created is still missing.
    auto refused = AtomicFile::writeJSON(Json{{"a", std::nan("")}}, dir / "sub" / "doc.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AtomicFileError::Kind::encoding);
    EXPECT_FALSE(fs::exists(dir / "sub"));
}

} // namespace
} // namespace divezuz
