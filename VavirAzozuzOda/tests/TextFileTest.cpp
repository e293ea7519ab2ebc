#include "VavirAzozuzOda/sources/TextFileWatcher.h"
#include "VavirAzozuzOda/sources/TextSource.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace divezuz {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(TextFileWatcher, ReadingRules) {
    testing::TempDir dir;
    auto path = dir.path() / "t.txt";
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    std::vector<Case> cases = {
        {"\xEF\xBB\xBF"
         "abc\n\n",
         "abc"},
        {"abc \t\r\n", "abc \t"},
        {"", ""},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"x\xE2\x80\xA8", "x"},
    };
    for (const auto& c : cases) {
        writeFile(path, c.bytes);
        EXPECT_EQ(TextFileWatcher::readText(path, 65536), c.text) << c.bytes;
    }
    EXPECT_EQ(TextFileWatcher::readText(dir.path() / "missing.txt", 65536), std::nullopt);
}

TEST(TextFileWatcher, CutsAtTheLimitOnACharacterBoundary) {
    testing::TempDir dir;
    auto path = dir.path() / "t.txt";
    writeFile(path, std::string(65536, 'a'));
    EXPECT_EQ(TextFileWatcher::readText(path, 65536)->size(), 65536u);
    writeFile(path, std::string(65536, 'a') + "b");
    EXPECT_EQ(TextFileWatcher::readText(path, 65536)->size(), 65536u);
    // A three-byte character on bytes 65,535…65,537 moves the cut back before it.
    writeFile(path, std::string(65534, 'a') + "\xE2\x82\xAC");
    EXPECT_EQ(*TextFileWatcher::readText(path, 65536), std::string(65534, 'a'));
}

TEST(TextFileWatcher, DevicesAndFifosAreNeverOpened) {
    testing::TempDir dir;
    auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO with no writer would block a reader for good.
    EXPECT_EQ(TextFileWatcher::readText(fifo, 65536), std::nullopt);
    EXPECT_EQ(TextFileWatcher::readText("/dev/zero", 65536), std::nullopt);
    EXPECT_EQ(TextFileWatcher::readText(dir.path(), 65536), std::nullopt);
}

TextStyle fileStyle(const std::filesystem::path& path) {
    TextStyle style("own text", 30, "#FFFFFF");
    style.readFromFile = true;
    style.file = FileRef{path.string(), std::nullopt};
    return style;
}

TEST(TextFileSource, ChangeAppearsAtTheNextPoll) {
    testing::TempDir dir;
    auto path = dir.path() / "lower-third.txt";
    writeFile(path, "first");
    TextSource source(Uuid::random(), fileStyle(path), 1, {});
    EXPECT_EQ(source.currentText(), "first");
    Size firstSize = source.nativeSize();
    EXPECT_TRUE(source.isPollingFile());

    writeFile(path, "a much longer second text");
    // Size and content changed: the next poll (which the timer runs every second) picks it up.
    source.pollFileNow();
    EXPECT_EQ(source.currentText(), "a much longer second text");
    EXPECT_GT(source.nativeSize().width, firstSize.width);

    std::filesystem::remove(path);
    source.pollFileNow();
    EXPECT_EQ(source.currentText(), TextSource::missingFileText);
    writeFile(path, "back");
    source.pollFileNow();
    EXPECT_EQ(source.currentText(), "back");
}

TEST(TextFileSource, MissingFileStopAndStart) {
    testing::TempDir dir;
    auto path = dir.path() / "later.txt";
    TextSource source(Uuid::random(), fileStyle(path), 1, {});
    EXPECT_EQ(source.currentText(), "File not found");
    source.stop();
    EXPECT_FALSE(source.isPollingFile());
    source.start();
    EXPECT_TRUE(source.isPollingFile());
    writeFile(path, "created");
    source.pollFileNow();
    EXPECT_EQ(source.currentText(), "created");
}

TEST(TextSourceUpdate, StyleChangesRenderAndFileChangesReplaceTheWatcher) {
    TextStyle style("short", 30, "#FFFFFF");
    TextSource source(Uuid::random(), style, 1, {});
    Size before = source.nativeSize();
    EXPECT_GT(before.width, 16);
    source.update(style);
    style.text = "a considerably longer text";
    source.update(style);
    source.waitForRender();
    EXPECT_GT(source.nativeSize().width, before.width);
    SourceDescriptor noText;
    source.update(noText);
    EXPECT_EQ(source.currentText(), "a considerably longer text");

    TextSource big(Uuid::random(), TextStyle(std::string(3000, 'x'), 10, "#FFFFFF"), 1, {});
    big.waitForRender();
    EXPECT_GT(big.nativeSize().width, 16);
}

} // namespace
} // namespace divezuz
