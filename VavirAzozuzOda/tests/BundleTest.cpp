#include "VavirAzozuzOda/documents/FileReferences.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Bundle = SceneCollectionBundle;

SourceDescriptor imageSource(const std::string& path) {
    SourceDescriptor source(Uuid::random(), "Image", SourceKind::image, std::nullopt, path);
    source.bookmark = Bytes{9, 9};
    return source;
}

Bundle::Resolver byPath() {
    return [](const FileRef& ref) -> std::optional<fs::path> {
        if (ref.path.empty()) return std::nullopt;
        return fs::path(ref.path);
    };
}

/// Media on "this computer" and a collection that uses them.
struct Media {
    TempDir dir;
    SceneCollection collection;

    Media() {
        writeFile(dir / "one" / "logo.png", "logo one");
        writeFile(dir / "two" / "logo.png", "logo two!");
        writeFile(dir / "three" / "Logo.PNG", "logo three");
        writeFile(dir / "slides" / "b 10.jpg", "b10");
        writeFile(dir / "slides" / "b 9.jpg", "b9");
        writeFile(dir / "slides" / ".hidden.jpg", "hidden");
        writeFile(dir / "slides" / "sub" / "deep.jpg", "deep");
        writeFile(dir / "sting.mov", "stinger");

        collection = SceneCollection::testSignal(false);
        collection.sources.push_back(imageSource((dir / "one" / "logo.png").string()));
        collection.sources.push_back(imageSource((dir / "one" / "logo.png").string()));
        collection.sources.push_back(imageSource((dir / "two" / "logo.png").string()));
        collection.sources.push_back(imageSource((dir / "three" / "Logo.PNG").string()));
        collection.sources.push_back(imageSource((dir / "gone.png").string()));
        SourceDescriptor slideshow(Uuid::random(), "Slides", SourceKind::slideshow);
        slideshow.slideshow = SlideshowSettings({}, FileRef((dir / "slides").string()));
        collection.sources.push_back(slideshow);
        collection.transitions.current.stinger = FileRef((dir / "sting.mov").string());
    }
};

TEST(Bundle, ExportsCopiesOfTheMediaAndImportsThemBackEqual) {
    Media media;
    TempDir out;
    auto report = Bundle::exportBundle(media.collection, "Show", out.path(), byPath());
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->bundleURL, out / "Show.divezuzscenes");
    EXPECT_EQ(report->copied, (std::vector<std::string>{"assets/logo.png", "assets/logo 2.png",
                                                        "assets/Logo 3.PNG", "assets/slides/b 9.jpg",
                                                        "assets/slides/b 10.jpg", "assets/sting.mov"}));
    EXPECT_EQ(report->missing, (std::vector<std::string>{(media.dir / "gone.png").string()}));
    EXPECT_EQ(report->bytes, 8 + 9 + 10 + 2 + 3 + 7);
    EXPECT_FALSE(fs::exists(out / "Show.divezuzscenes" / "assets" / "slides" / ".hidden.jpg"));
    EXPECT_FALSE(fs::exists(out / "Show.divezuzscenes" / "assets" / "slides" / "sub"));
    EXPECT_EQ(readFile(out / "Show.divezuzscenes" / "assets" / "Logo 3.PNG"), "logo three");

    Json manifest = *json::parse(readFile(out / "Show.divezuzscenes" / "collection.json"));
    EXPECT_EQ(manifest["format"], "rurezov.scenes");
    EXPECT_EQ(manifest["version"], 1);
    EXPECT_EQ(manifest["name"], "Show");
    auto exported = decodeSceneCollection(manifest["collection"]);
    ASSERT_TRUE(exported);
    std::vector<std::string> paths;
    for (const FileRef& ref : allFileRefs(*exported)) {
        paths.push_back(ref.path);
        EXPECT_FALSE(ref.bookmark);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"assets/logo.png", "assets/logo.png", "assets/logo 2.png",
                                               "assets/Logo 3.PNG", (media.dir / "gone.png").string(),
                                               "assets/slides", "assets/sting.mov"}));

    auto second = Bundle::exportBundle(media.collection, "Show", out.path(), byPath());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bundleURL, out / "Show 2.divezuzscenes");
    for (const auto& entry : fs::directory_iterator(out.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "staging folder left behind";

    TempDir assets;
    auto imported = Bundle::importBundle(out / "Show.divezuzscenes", assets.path());
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(imported->name, "Show");
    std::vector<fs::path> imports(fs::directory_iterator(assets.path()), fs::directory_iterator());
    ASSERT_EQ(imports.size(), 1u);
    const fs::path dest = imports[0];
    EXPECT_TRUE(Uuid::parse(dest.filename().string()));

    // The imported collection is the exported one with every bundle reference moved into the import
    // folder; the file the export could not copy keeps its absolute path.
    SceneCollection expected = *exported;
    mapFileRefs(expected, [&](const FileRef& ref) {
        if (ref.path.starts_with("/")) return std::optional<FileRef>(ref);
        return std::optional<FileRef>(FileRef((dest / ref.path.substr(7)).string()));
    });
    EXPECT_EQ(imported->collection, expected);
    EXPECT_EQ(readFile(dest / "logo 2.png"), "logo two!");
    EXPECT_EQ(readFile(dest / "slides" / "b 10.jpg"), "b10");
    EXPECT_EQ(readFile(dest / "sting.mov"), "stinger");
    EXPECT_FALSE(fs::exists(dest / media.dir.path().relative_path() / "gone.png"));
}

TEST(Bundle, SafeFileNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b: c", "a-b- c"},
        {"...", "Scene Collection"},
        {"  ..  ", "Scene Collection"},
        {". .", " ."},
        {"\n Show \t", "Show"},
        {"", "Scene Collection"},
        {std::string(130, 'x'), std::string(120, 'x')},
        {std::string(119, 'x') + "éé", std::string(119, 'x') + "é"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Bundle::safeFileName(input), expected) << input;

    Media media;
    TempDir out;
    auto report = Bundle::exportBundle(SceneCollection::testSignal(false), "a/b: c", out.path(), byPath());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->bundleURL, out / "a-b- c.divezuzscenes");
    auto imported = Bundle::importBundle(report->bundleURL, media.dir / "assets");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->name, "a/b: c");
    EXPECT_FALSE(fs::exists(media.dir / "assets")); // no relative references: no import folder
}

TEST(Bundle, ImportsBareCollectionsAndRefusesWhatIsNoCollection) {
    TempDir dir;
    const SceneCollection signal = SceneCollection::testSignal(true);
    writeFile(dir / "Evening Show.json", toJson(signal).dump());
    auto bare = Bundle::importBundle(dir / "Evening Show.json", dir / "assets");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "Evening Show");
    EXPECT_EQ(bare->collection, signal);

    Json unnamed = Bundle::Manifest{.name = "", .collection = signal}.toJson();
    writeFile(dir / "Late.divezuzscenes" / "collection.json", unnamed.dump());
    auto fromFolder = Bundle::importBundle(dir / "Late.divezuzscenes", dir / "assets");
    ASSERT_TRUE(fromFolder);
    EXPECT_EQ(fromFolder->name, "Late");

    writeFile(dir / "array.json", "[]");
    writeFile(dir / "other.json", R"({"profiles": []})");
    writeFile(dir / "broken.json", R"({"collection": {"scenes": [)");
    fs::create_directories(dir / "Empty.divezuzscenes");
    for (const char* name : {"array.json", "other.json", "broken.json", "Empty.divezuzscenes", "absent"}) {
        auto refused = Bundle::importBundle(dir / name, dir / "assets");
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), "This is not a Divezuz scene collection.");
    }
}

/// A bundle whose references try to reach files outside it.
TEST(Bundle, AHostileBundleCannotReachOutsideItself) {
    TempDir outside;
    writeFile(outside / "secret.txt", "SECRET");
    writeFile(outside / "private" / "key.txt", "SECRET");
    TempDir dir;
    const fs::path bundle = dir / "Evil.divezuzscenes";
    writeFile(bundle / "assets" / "fine.png", "fine");
    writeFile(dir / "beside.png", "SECRET");
    fs::create_symlink(outside / "secret.txt", bundle / "assets" / "link.png");
    fs::create_symlink("fine.png", bundle / "assets" / "inner-link.png");
    fs::create_directory_symlink(outside / "private", bundle / "assets" / "linkdir");
    writeFile(bundle / "assets" / "folder" / "ok.jpg", "ok");
    fs::create_symlink(outside / "secret.txt", bundle / "assets" / "folder" / "leak.jpg");

    const std::vector<std::string> hostile = {
        (outside / "secret.txt").string(),
        "~/../../" + (outside / "secret.txt").string().substr(1),
        "assets/../../beside.png",
        "../beside.png",
        "assets/link.png",
        "assets/linkdir",
        "assets/inner-link.png",
        "assets/fine.png",
        "assets/folder",
    };
    SceneCollection collection;
    for (const std::string& path : hostile)
        collection.sources.push_back(imageSource(path));
    writeFile(bundle / "collection.json",
              Bundle::Manifest{.name = "Evil", .collection = collection}.toJson().dump());

    TempDir assets;
    auto imported = Bundle::importBundle(bundle, assets.path());
    ASSERT_TRUE(imported) << imported.error().message();
    std::vector<fs::path> imports(fs::directory_iterator(assets.path()), fs::directory_iterator());
    ASSERT_EQ(imports.size(), 1u);
    const fs::path dest = imports[0];

    // The user's own absolute and home paths stay as written (nothing is copied from them); every
    // other reference lands in the import folder.
    std::vector<std::string> paths;
    for (const FileRef& ref : allFileRefs(imported->collection)) {
        if (paths.size() < 2) {
            EXPECT_EQ(ref.path, hostile[paths.size()]);
            EXPECT_FALSE(ref.bookmark);
            paths.push_back(ref.path);
            continue;
        }
        EXPECT_TRUE(ref.path.starts_with(dest.string() + "/")) << ref.path;
        paths.push_back(ref.path.substr(dest.string().size() + 1));
    }
    EXPECT_EQ(paths[2], "beside.png"); // rewritten, and nothing copied
    EXPECT_EQ(readFile(dest / "fine.png"), "fine");
    EXPECT_EQ(readFile(dest / "inner-link.png"), "fine");
    EXPECT_EQ(readFile(dest / "folder" / "ok.jpg"), "ok");
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        if (entry.is_regular_file()) {
            EXPECT_NE(readFile(entry.path()), "SECRET") << entry.path();
        }
    }
    EXPECT_FALSE(fs::exists(dest / "link.png"));
    EXPECT_FALSE(fs::exists(dest / "linkdir"));
    EXPECT_FALSE(fs::exists(dest / "folder" / "leak.jpg"));
}

TEST(Bundle, AFailedImportCopyRemovesTheImportFolder) {
    TempDir dir;
    const fs::path bundle = dir / "B.divezuzscenes";
    writeFile(bundle / "assets" / "a", "a file");
    writeFile(bundle / "a" / "b", "nested");
    SceneCollection collection;
    // Both land in the import folder: "a" as a file, then "a/b" needs "a" to be a folder.
    collection.sources.push_back(imageSource("assets/a"));
    collection.sources.push_back(imageSource("a/b"));
    writeFile(bundle / "collection.json",
              Bundle::Manifest{.name = "B", .collection = collection}.toJson().dump());

    TempDir assets;
    auto failed = Bundle::importBundle(bundle, assets.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Bundle::BundleError::Kind::fileSystem);
    EXPECT_TRUE(fs::is_empty(assets.path()));
}

TEST(Bundle, ExportFailsCleanlyWhenTheFolderCannotBeWritten) {
    TempDir dir;
    writeFile(dir / "file", "x");
    auto failed = Bundle::exportBundle(SceneCollection::testSignal(false), "Show", dir / "file", byPath());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Bundle::BundleError::Kind::fileSystem);
    EXPECT_EQ(readFile(dir / "file"), "x");
}

} // namespace
} // namespace divezuz
