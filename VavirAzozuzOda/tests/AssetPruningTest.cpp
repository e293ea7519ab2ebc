/*
 * Exercises the code that walks, rewrites and prunes the files a scene collection refers to.
 * everyReference() builds one collection whose references cover seven roles; the first tests
 * compare the walk's order and roles with a fixed list, then rewrite the references in place
 * through mapFileRefs. The later tests work on real directories: they fill a temporary assets
 * folder, pass it in with collections that may point into it, and check which entries are reported
 * or deleted. The last one makes sure that deletion stays inside that folder.
 */
#include "VavirAzozuzOda/documents/AssetPruning.h"
#include "VavirAzozuzOda/documents/FileReferences.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "platform/text/UnicodeText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

/// One image source carrying every kind of reference, a camera and an image without a file, and
/// stingers on the current and two quick transitions.
SceneCollection everyReference() {
    SceneCollection c;
    SourceDescriptor image(Uuid::random(), "Image", SourceKind::image, std::nullopt, "/m/img.png");
    image.bookmark = Bytes{1, 2};
    image.text = TextStyle{};
    image.text->file = FileRef("/m/t.txt");
    image.slideshow = SlideshowSettings({FileRef("/m/a.jpg"), FileRef("/m/b.jpg")}, FileRef("/m/slides"));
    image.browser = BrowserSettings{};
    image.browser->localFile = FileRef("/m/page.html");
    FilterSpec withFile(FilterKind::chromaKey);
    withFile.file = FileRef("/m/lut.cube");
    // The middle filter has no file, so the walk must skip it and go on. The other two are copies
    // with the same path, which must be reported twice because references are not merged.
    image.filters = std::vector<FilterSpec>{withFile, FilterSpec(FilterKind::chromaKey), withFile};
    c.sources.push_back(image);
    c.sources.push_back(
        SourceDescriptor(Uuid::random(), "Camera", SourceKind::camera, std::nullopt, "/dev/video0"));
    c.sources.push_back(SourceDescriptor(Uuid::random(), "Empty", SourceKind::image));
    c.transitions.current.stinger = FileRef("/m/s1.mov");
    c.transitions.quick.resize(2);
    c.transitions.quick[0].stinger = c.transitions.quick[1].stinger = FileRef("/m/s2.mov");
    return c;
}

TEST(AssetPruning, WalksEveryReferenceInOrderWithItsRole) {
    // The comparison depends on order: the fields of a source come first, in this sequence, then
    // the current transition, then the quick ones. "Camera" has a path yet adds no entry, and
    // neither does "Empty", which leaves eleven entries.
    const std::vector<RoledFileRef> expected = {
        {FileRef("/m/img.png", Bytes{1, 2}), FileRefRole::sourceFile},
        {FileRef("/m/t.txt"), FileRefRole::textFile},
        {FileRef("/m/a.jpg"), FileRefRole::slideshowFile},
        {FileRef("/m/b.jpg"), FileRefRole::slideshowFile},
        {FileRef("/m/slides"), FileRefRole::slideshowFolder},
        {FileRef("/m/page.html"), FileRefRole::browserFile},
        {FileRef("/m/lut.cube"), FileRefRole::filterFile},
        {FileRef("/m/lut.cube"), FileRefRole::filterFile},
        {FileRef("/m/s1.mov"), FileRefRole::stinger},
        {FileRef("/m/s2.mov"), FileRefRole::stinger},
        {FileRef("/m/s2.mov"), FileRefRole::stinger},
    };
    EXPECT_EQ(fileRefsWithRoles(everyReference()), expected);
    EXPECT_EQ(allFileRefs(everyReference()).size(), expected.size());
}

TEST(AssetPruning, ATransformReturningNothingRemovesTheReference) {
    SceneCollection c = everyReference();
    // mapFileRefs edits the collection in place, so the untouched copy is needed for the
    // comparisons below and as the start of the second half.
    const SceneCollection before = c;
    mapFileRefs(c, [](const FileRef&) { return std::optional<FileRef>(); });
    EXPECT_TRUE(allFileRefs(c).empty());
    const SourceDescriptor& image = c.sources[0];
    EXPECT_FALSE(image.path);
    EXPECT_FALSE(image.bookmark);
    // The slideshow settings outlive their files: dropping the references empties the list but
    // leaves values such as the interval alone.
    ASSERT_TRUE(image.slideshow);
    EXPECT_TRUE(image.slideshow->files.empty());
    EXPECT_EQ(image.slideshow->intervalSeconds, before.sources[0].slideshow->intervalSeconds);
    EXPECT_EQ(c.sources[1], before.sources[1]); // the camera's device path is not a file reference

    SceneCollection renamed = before;
    // A transform may also take the role as a second argument. Writing the role into the path
    // shows which role each reference was visited with, so "/m/s2.mov" becomes
    // "/m/s2.mov.stinger".
    mapFileRefs(renamed, [](const FileRef& ref, FileRefRole role) {
        return std::optional<FileRef>(FileRef(ref.path + "." + std::string(toString(role))));
    });
    EXPECT_EQ(*renamed.sources[0].path, "/m/img.png.sourceFile");
    // The returned reference was built from a path alone, and the missing bookmark replaces the
    // old one instead of leaving bytes that belong to another path.
    EXPECT_FALSE(renamed.sources[0].bookmark);
    EXPECT_EQ(renamed.transitions.quick[1].stinger->path, "/m/s2.mov.stinger");
}

TEST(AssetPruning, RoleTexts) {
    for (FileRefRole role : allFileRefRoles) {
        // The two conversions must undo each other for each role in the list, so a role added
        // there is covered here without further change.
        EXPECT_EQ(fileRefRoleFromString(toString(role)), role);
        EXPECT_EQ(isFolder(role), role == FileRefRole::slideshowFolder);
    }
    EXPECT_EQ(toString(FileRefRole::slideshowFolder), "slideshowFolder");
    // Matching heeds case: the capital S is enough to make the text unknown.
    EXPECT_EQ(fileRefRoleFromString("SourceFile"), std::nullopt);
}

// An assets folder with three UUID-named folders, one plain file with a UUID name, and "Shared",
// whose name is no UUID. The names mix upper and lower case so that the tests can tell how entries
// are sorted and compared.
struct Assets {
    TempDir dir;
    const std::string used = "11111111-1111-4111-8111-111111111111";
    const std::string unusedB = "BBBBBBBB-1111-4111-8111-111111111111";
    const std::string unusedA = "aaaaaaaa-1111-4111-8111-111111111111";
    const std::string unusedFile = "CCCCCCCC-1111-4111-8111-111111111111";

    Assets() {
        for (const auto& name : {used, unusedA, unusedB})
            writeFile(dir / name / "x.png", "x");
        writeFile(dir / unusedFile, "a file");
        writeFile(dir / "Shared" / "keep.png", "x");
    }
    SceneCollection collection(const std::string& path) const {
        SceneCollection c;
        c.sources.push_back(SourceDescriptor(Uuid::random(), "I", SourceKind::image, std::nullopt, path));
        return c;
    }
};

TEST(AssetPruning, ReportsImportFoldersThatNoReferenceLiesInside) {
    Assets assets;
    const fs::path root = assets.dir.path();
    // Only the first path lies inside an import folder. The second names a folder without anything
    // below it, and the third differs from the real path in case, so neither keeps unusedB in use.
    std::vector<SceneCollection> collections = {
        assets.collection((root / assets.used / "x.png").string()),
        assets.collection((root / assets.unusedB).string()), // the folder itself, without "/"
        assets.collection(lowercased((root / assets.unusedB / "x.png").string())),
    };
    auto unused = SceneCollectionBundle::unusedAssetFolders(root, collections);
    // The order is by character code, where 'B' and 'C' come before 'a'. The plain file is
    // reported like a folder, while "Shared" is left out although nothing refers to it.
    EXPECT_EQ(unused, (std::vector<fs::path>{root / assets.unusedB, root / assets.unusedFile,
                                             root / assets.unusedA}));
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(SceneCollectionBundle::unusedAssetFolders(root / "missing", collections).empty());
}

TEST(AssetPruning, NeverPrunesWhileACollectionIsUnreadable) {
    Assets assets;
    const fs::path root = assets.dir.path();
    // The nullopt stands for a collection that could not be read. Its references are unknown, so
    // any folder might still be in use and nothing may be deleted.
    std::vector<std::optional<SceneCollection>> collections = {
        assets.collection((root / assets.used / "x.png").string()), std::nullopt};
    EXPECT_TRUE(AssetPruning::prune(root, collections).empty());
    EXPECT_TRUE(fs::exists(root / assets.unusedA / "x.png"));

    collections.pop_back();
    // With the unreadable entry gone, the same call removes unusedA, unusedB and unusedFile, hence
    // three.
    auto removed = AssetPruning::prune(root, collections);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_TRUE(fs::exists(root / assets.used / "x.png"));
    EXPECT_FALSE(fs::exists(root / assets.unusedA));
    EXPECT_FALSE(fs::exists(root / assets.unusedFile));
    EXPECT_TRUE(fs::exists(root / "Shared" / "keep.png"));
}

TEST(AssetPruning, DoesNotFollowLinksOutOfTheAssetsFolder) {
    TempDir outside;
    writeFile(outside / "precious" / "photo.png", "keep me");
    writeFile(outside / "single.png", "keep me too");
    TempDir assets;
    const std::string linkedFolder = "DDDDDDDD-1111-4111-8111-111111111111";
    const std::string withLinks = "EEEEEEEE-1111-4111-8111-111111111111";
    // Two cases are set up: an entry that is itself a link to a folder, and below it a real folder
    // containing links to a folder and to a file.
    fs::create_directory_symlink(outside / "precious", assets / linkedFolder);
    fs::create_directories(assets / withLinks);
    fs::create_directory_symlink(outside / "precious", assets / withLinks / "dir");
    fs::create_symlink(outside / "single.png", assets / withLinks / "file.png");

    // Without any collections both UUID-named entries are unused. The count covers top-level
    // entries only, not the links inside withLinks.
    auto removed = AssetPruning::prune(assets.path(), {});
    EXPECT_EQ(removed.size(), 2u);
    // symlink_status looks at the link itself. A plain exists() follows it and would also report a
    // link as gone if only its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(assets / linkedFolder)));
    EXPECT_FALSE(fs::exists(assets / withLinks));
    EXPECT_EQ(readFile(outside / "precious" / "photo.png"), "keep me");
    EXPECT_EQ(readFile(outside / "single.png"), "keep me too");
}

} // namespace
} // namespace divezuz
