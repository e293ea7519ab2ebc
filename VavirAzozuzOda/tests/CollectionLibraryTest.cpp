/*
 * Exercises the library of scene collections on disk: damaged documents, backups, migration of an
 * older single file, saving, duplicating and pruning of imported media. Tests work in a temporary
 * folder, and opening the library again from that folder stands for a new run of the program.
 * Documents lie in "collections" under their identifier, a backup can lie beside each, and
 * "index.json" holds the names. The tests spoil or remove these files directly, or make file
 * operations fail, and then check what opens, what is reported as damage and which bytes remain.
 */
#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/documents/AssetPruning.h"
#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "VavirAzozuzOda/tests/FailingFileOps.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// One temporary directory and one set of file operations serve every library opened here. A
// failure switched on in ops also reaches libraries that are already open, so the folder must
// outlive them. Each open() builds a new library that knows only what is on disk.
struct Folder {
    TempDir dir;
    testing::FailingFileOps ops;
    fs::path library() const { return dir / "Scene Collections"; }
    fs::path legacy() const { return dir / "scenes.json"; }
    CollectionLibrary open() { return CollectionLibrary(library(), ops); }
};

// Without the "transitions" key, migration has to make up the transition from the duration it is
// given; with the key, the file's own transitions count.
std::string legacyText(bool withTransitions) {
    Json value = toJson(SceneCollection::testSignal(false));
    if (!withTransitions) value.erase("transitions");
    return value.dump();
}

TEST(CollectionLibrary, ACollectionReadInPartIsStillThereForARunThatEndsBeforeItsFirstSave) {
    struct Case {
        const char* name;
        // Edits the parsed good document. The cut-short case leaves it alone, because there the
        // text itself is halved.
        std::function<void(Json&)> spoil;
        /// The spoiled document is cut short, and the good one stays beside it as its backup.
        bool cutShortBesideABackup;
        // The expected wording for each part that could not be read; empty when a whole backup
        // opened and nothing was lost.
        std::vector<std::string> lost;
    };
    const Case cases[] = {
        {"a slideshow's files of the wrong type",
         [](Json& c) { c["sources"][3]["slideshow"]["files"] = 5; },
         false,
         {"the image slideshow “Slideshow”: its files"}},
        {"a layer of the wrong type",
         [](Json& c) { c["scenes"][0]["items"][1] = 5; },
         false,
         {"the scene “SceneXYZ”, one of its layers"}},
        {"a source's kind of the wrong type",
         [](Json& c) { c["sources"][1]["kind"] = 7; },
         false,
         {"the source “Marker”"}},
        {"a source twice under one identifier",
         [](Json& c) {
             // The copy keeps the identifier and changes only the name, so the report can show
             // which of the two was dropped: the later one.
             Json copy = c["sources"][0];
             copy["name"] = "Copy";
             c["sources"].push_back(copy);
         },
         false,
         {"the test signal “Copy”"}},
        {"cut short, the backup opens", [](Json&) {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        SceneCollection collection = SceneCollection::testSignal(false);
        collection.scenes.front().name = "SceneXYZ";
        SourceDescriptor slides(Uuid::random(), "Slideshow", SourceKind::slideshow);
        slides.slideshow = SlideshowSettings{};
        slides.slideshow->files = {FileRef{"/home/me/a.png", std::nullopt}};
        // Appended behind the test signal's own sources, which is how the first case finds it at
        // index 3.
        collection.sources.push_back(slides);
        // This library is a temporary that is gone when the statement ends, so create alone must
        // have put the document on disk.
        const Uuid id = *folder.open().create("Show", collection);
        const fs::path file = folder.library() / "collections" / (id.uuidString() + ".json");
        const std::string good = readFile(file);
        Json value = *json::parse(good);
        c.spoil(value);
        // Half of the text is no longer valid JSON, so nothing can be read from it. The other
        // cases stay valid JSON with one bad part and can be read around it.
        const std::string spoiled = c.cutShortBesideABackup ? good.substr(0, good.size() / 2) : value.dump();
        writeFile(file, spoiled);
        // Only this case has a whole version to turn to. Were there a backup in the other cases,
        // it would open in place of the partly read document.
        if (c.cutShortBesideABackup) writeFile(AtomicFile::backupURL(file), good);

        // Declared outside the block so that it outlives the first library and can be compared
        // with what the next one reads.
        std::optional<SceneCollection> first;
        {
            CollectionLibrary library = folder.open();
            first = library.load(id);
            auto damage = library.takeDamage();
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(damage[0].lost, c.lost);
            EXPECT_EQ(damage[0].previousVersionOpened, c.cutShortBesideABackup);
            ASSERT_EQ(damage[0].keptAs.size(), 1u);
            EXPECT_EQ(readFile(damage[0].keptAs[0]), spoiled) << "kept byte for byte";
        } // ended without a save, as by a crash
        ASSERT_TRUE(first);
        EXPECT_EQ(first->scenes.front().name, "SceneXYZ");
        EXPECT_EQ(first->sources.front().name, "Test signal") << "the first of two sources keeps its place";

        {
            // No save came in between, so the second run depends on what the first load left on
            // disk.
            CollectionLibrary next = folder.open();
            EXPECT_EQ(next.entries().size(), 1u);
            EXPECT_EQ(next.load(id), first) << "the next start finds what was read";
            auto again = next.takeDamage();
            ASSERT_EQ(again.size(), 1u) << "the run that found it ended before it could close normally";
            // Set because this run did not find the damage itself but was told of it by the one
            // before.
            EXPECT_TRUE(again[0].earlierRun);
            EXPECT_EQ(again[0].lost, c.lost);
            // Flushing marks the normal end of a run. Without it, the third opening below would
            // report the damage again.
            EXPECT_TRUE(next.flush()); // this one ends normally
        }
        EXPECT_TRUE(folder.open().takeDamage().empty()) << "told until a run ended normally after it";
        if (c.cutShortBesideABackup) {
            EXPECT_EQ(readFile(AtomicFile::backupURL(file)), good) << "the good copy stays the backup";
        }
    }
}

// Members of the wrong type leave a collection without its scenes; its previous version, read whole,
// opens instead, and no save afterwards puts the empty collection over that good copy.
TEST(CollectionLibrary, ACollectionReadInPartOpensItsWholeBackupAndNoSaveWritesOverIt) {
    Folder folder;
    SceneCollection collection = SceneCollection::testSignal(false);
    collection.scenes.front().name = "SceneXYZ";
    const Uuid id = *folder.open().create("Show", collection);
    {
        CollectionLibrary library = folder.open();
        ASSERT_TRUE(library.load(id));
        // Saving a different version moves the first one into the backup, so a later load shows by
        // the missing "Second" scene which file it came from.
        SceneCollection second = collection;
        second.scenes.push_back(StudioScene{Uuid::random(), "Second", {}, false, {}});
        ASSERT_TRUE(library.save(second, id)); // the first version is the backup now
    }
    const fs::path file = folder.library() / "collections" / (id.uuidString() + ".json");
    const fs::path backup = AtomicFile::backupURL(file);
    // The text stays valid JSON, and only the types of its members are wrong. The document can
    // therefore be parsed but yields no scenes, which must count as worse than a whole backup.
    Json spoiled = *json::parse(readFile(file));
    spoiled["scenes"] = 5;
    spoiled["sources"] = "none";
    spoiled["activeSceneID"] = Json::array();
    spoiled["transitions"] = 1;
    writeFile(file, spoiled.dump());

    CollectionLibrary library = folder.open();
    auto opened = library.load(id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, collection) << "the backup, every scene of it";
    auto damage = library.takeDamage();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_TRUE(damage[0].previousVersionOpened);
    ASSERT_EQ(damage[0].keptAs.size(), 1u);
    EXPECT_EQ(readFile(damage[0].keptAs[0]), spoiled.dump());

    // A save that cuts the collection down to one empty scene. It would normally make the previous
    // document the backup, and the spoiled one must not get there.
    SceneCollection emptied = *opened;
    emptied.scenes.resize(1);
    emptied.scenes.front().items.clear();
    ASSERT_TRUE(library.save(emptied, id));
    EXPECT_EQ(*decodeSceneCollection(*json::parse(readFile(backup))), *opened)
        << "the good copy is the backup";
}

TEST(CollectionLibrary, ADocumentWhoseBackupCouldNotBeMovedAsideIsNotSavedOver) {
    Folder folder;
    SceneCollection collection = SceneCollection::testSignal(false);
    const Uuid id = *folder.open().create("Show", collection);
    const fs::path file = folder.library() / "collections" / (id.uuidString() + ".json");
    // The wrong kind makes the backup readable only in part, while the document below breaks off
    // and gives nothing. Load opens what the backup offers, and both files need moving aside.
    Json partial = toJson(collection);
    partial["sources"][0]["kind"] = 7;
    writeFile(file, "{\"sources\": [");
    writeFile(AtomicFile::backupURL(file), partial.dump());

    CollectionLibrary library = folder.open();
    folder.ops.failing = "rename";
    // Lets one call of the failing operation through before the failures begin.
    folder.ops.skip = 1; // the document moves, its backup does not
    ASSERT_TRUE(library.load(id));
    // File operations work again from here, so the refused save below is the library's own
    // decision and not a disk error.
    folder.ops.failing.clear();
    auto damage = library.takeDamage();
    ASSERT_EQ(damage.size(), 1u);
    ASSERT_EQ(damage[0].keptAs.size(), 1u);
    EXPECT_EQ(readFile(damage[0].keptAs[0]), "{\"sources\": [");
    EXPECT_EQ(damage[0].notMoved, std::vector<fs::path>{AtomicFile::backupURL(file)});
    EXPECT_FALSE(fs::exists(file)) << "nothing is written where the backup would be taken for it";
    // Were this accepted, later saves would put their own previous versions over the backup, which
    // is still the only copy of what it holds.
    EXPECT_FALSE(library.save(collection, id));
    EXPECT_EQ(readFile(AtomicFile::backupURL(file)), partial.dump());
}

TEST(CollectionLibrary, MigratesTheLegacyScenesFileOnce) {
    struct Case {
        const char* name;
        bool withTransitions;
        std::optional<std::int64_t> ms;
        TransitionKind kind;
        std::int64_t durationMs;
    };
    // The given duration counts only if the file has no transitions: 700 gives a fade of 700 ms, 0
    // gives a cut, and none gives the default fade of 300 ms. The last row passes 700 as well but
    // keeps the file's own 300.
    const Case cases[] = {
        {"fade of the settings' duration", false, 700, TransitionKind::fade, 700},
        {"cut for zero", false, 0, TransitionKind::cut, 0},
        {"decoded default without a duration", false, std::nullopt, TransitionKind::fade, 300},
        {"own transitions win", true, 700, TransitionKind::fade, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string legacy = legacyText(c.withTransitions);
        writeFile(folder.legacy(), legacy);
        CollectionLibrary library = folder.open();
        // The result has two layers: the outer one tells whether an error occurred, the inner one
        // whether anything was migrated.
        auto migrated = library.migrateIfNeeded(folder.legacy(), c.ms);
        ASSERT_TRUE(migrated);
        EXPECT_TRUE(*migrated);
        ASSERT_EQ(library.entries().size(), 1u);
        ASSERT_TRUE(library.activeEntry());
        EXPECT_EQ(library.activeEntry()->name, "Default");
        auto loaded = library.load(*library.activeID());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->transitions.current.kind, c.kind);
        EXPECT_EQ(loaded->transitions.current.durationMs, c.durationMs);
        if (c.kind == TransitionKind::cut) {
            // A cut made from a duration of 0 has to be the standard cut with its fixed
            // identifier, not a new transition that merely looks like it.
            EXPECT_EQ(loaded->transitions.current.id, TransitionSpec::cut().id);
        }
        EXPECT_TRUE(readFile(folder.legacy()) == legacy) << "the legacy file is left as it was";

        CollectionLibrary again = folder.open();
        EXPECT_EQ(again.migrateIfNeeded(folder.legacy(), c.ms), false);
        EXPECT_EQ(again.entries().size(), 1u);
    }
}

TEST(CollectionLibrary, MigratesNothingFromAnUnusableLegacyFile) {
    // The null entry writes no file at all, so a missing legacy file is held to the same result as
    // an unusable one: false, not an error.
    for (const char* content : std::initializer_list<const char*>{"[1, 2]", "", "{\"scenes\": [", nullptr}) {
        Folder folder;
        if (content) writeFile(folder.legacy(), content);
        CollectionLibrary library = folder.open();
        EXPECT_EQ(library.migrateIfNeeded(folder.legacy(), 300), false);
        EXPECT_TRUE(library.entries().empty());
        // Not even an empty index may be left behind by an attempt that found nothing to migrate.
        EXPECT_FALSE(fs::exists(folder.library() / "index.json"));
    }
}

TEST(CollectionLibrary, DoesNotMigrateOverRecoveredOrBackedUpLibraries) {
    Folder folder;
    writeFile(folder.legacy(), legacyText(false));
    Uuid first;
    {
        CollectionLibrary library = folder.open();
        first = *library.create("Main", SceneCollection::testSignal(true));
    }
    // One create leaves the index without a backup, so the next opening has only the documents to
    // go by. They do not hold names, hence "Recovered" below.
    fs::remove(folder.library() / "index.json");
    {
        CollectionLibrary library = folder.open(); // rebuilt from the documents
        ASSERT_EQ(library.entries().size(), 1u);
        EXPECT_EQ(library.entries()[0].name, "Recovered");
        // The rebuilt library already has an entry, so the legacy file beside it must not be taken
        // in on top.
        EXPECT_EQ(library.migrateIfNeeded(folder.legacy(), 300), false);
        ASSERT_TRUE(library.create("Second", SceneCollection::testSignal(false))); // gives the index a backup
    }
    // This time the index has a backup, written when "Second" was created.
    fs::remove(folder.library() / "index.json");
    CollectionLibrary library = folder.open();
    EXPECT_EQ(library.migrateIfNeeded(folder.legacy(), 300), false);
    // The backup holds the index before "Second"; Second's document, which it does not name, is
    // listed again rather than lost.
    ASSERT_EQ(library.entries().size(), 2u);
    EXPECT_EQ(library.entries()[0].id, first);
    EXPECT_EQ(library.activeID(), first);
}

TEST(CollectionLibrary, StoresCollectionsAndReadsThemBackEqual) {
    Folder folder;
    CollectionLibrary library = folder.open();
    const SceneCollection signal = SceneCollection::testSignal(true);
    auto id = library.create("Main", signal);
    ASSERT_TRUE(id);
    EXPECT_EQ(library.load(*id), signal);

    // Three saves follow, but only the middle one differs from what is stored. The count may
    // therefore rise by one: equal saves write nothing, and making the backup uses no rename.
    const int renames = folder.ops.renames;
    ASSERT_TRUE(library.save(signal, *id));
    SceneCollection changed = signal;
    changed.scenes[0].name = "Changed";
    ASSERT_TRUE(library.save(changed, *id));
    ASSERT_TRUE(library.save(changed, *id));
    EXPECT_EQ(folder.ops.renames, renames + 1);

    CollectionLibrary reopened = folder.open();
    EXPECT_EQ(reopened.load(*id), changed);
    Json document = *json::parse(readFile(folder.library() / "collections" / (id->uuidString() + ".json")));
    EXPECT_FALSE(document.contains("name")); // names live in the index only
}

TEST(CollectionLibrary, DuplicatesTheStoredDocument) {
    Folder folder;
    CollectionLibrary library = folder.open();
    const SceneCollection stored = SceneCollection::testSignal(false);
    const Uuid main = *library.create("Main", stored);
    ASSERT_TRUE(library.create("Other", SceneCollection::testSignal(true)));

    // The outer layer is an error, the inner one is empty when there is no document to copy. The
    // wanted name is already taken, so the copy becomes "Main 2", and the active collection does
    // not change.
    auto copy = library.duplicate(main, "Main");
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ(library.entry(**copy)->name, "Main 2");
    EXPECT_EQ(library.activeID(), main);
    EXPECT_EQ(library.load(**copy), stored);

    fs::remove(folder.library() / "collections" / (main.uuidString() + ".json"));
    // The backup has to go too, since a copy could otherwise be made from it.
    fs::remove(folder.library() / "collections" / (main.uuidString() + ".json.bak"));
    auto none = library.duplicate(main, "Again");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // "Main", "Other" and "Main 2": the failed copy adds no entry, and "Main" stays listed
    // although its document is gone.
    EXPECT_EQ(library.entries().size(), 3u);
}

TEST(CollectionLibrary, AnInterruptedSaveKeepsThePreviousCollection) {
    Folder folder;
    CollectionLibrary library = folder.open();
    SceneCollection first = SceneCollection::testSignal(false);
    const Uuid id = *library.create("Main", first);
    SceneCollection second = first;
    second.scenes[0].name = "Second";
    // The document now holds "Second", and the backup the version before it.
    ASSERT_TRUE(library.save(second, id));

    SceneCollection third = second;
    third.scenes[0].name = "Third";
    for (const char* failing : {"write", "fsync", "rename"}) {
        folder.ops.failing = failing;
        // The same version is tried each time. A failed save must not be remembered as stored, or
        // the next round would take it for unchanged and report success.
        auto failed = library.save(third, id);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(), std::string(failing) + " failed: Input/output error");
    }
    folder.ops.failing.clear();
    CollectionLibrary reopened = folder.open();
    EXPECT_EQ(reopened.load(id), second);
    fs::remove(folder.library() / "collections" / (id.uuidString() + ".json"));
    EXPECT_EQ(reopened.load(id), second); // a failed rename refreshed the backup from the target
}

TEST(CollectionLibrary, PruningKeepsTheMediaOfEveryStoredCollection) {
    Folder folder;
    const fs::path assets = folder.dir / "Assets";
    // A bundle is a folder with collection.json and its media, and the source names its file by a
    // path relative to that folder.
    writeFile(folder.dir / "Show.divezuzscenes" / "assets" / "logo.png", "logo");
    SceneCollection bundled = SceneCollection::testSignal(false);
    bundled.sources.push_back(SourceDescriptor(Uuid::random(), "Logo", SourceKind::image, std::nullopt,
                                               std::string("assets/logo.png")));
    writeFile(folder.dir / "Show.divezuzscenes" / "collection.json",
              toJson(SceneCollectionBundle::Manifest{.name = "Show", .collection = bundled}).dump());

    CollectionLibrary library = folder.open();
    ASSERT_TRUE(library.create("Main", SceneCollection::testSignal(false)));
    auto kept = SceneCollectionBundle::importBundle(folder.dir / "Show.divezuzscenes", assets);
    // Importing the same bundle again makes a separate copy of the media in a folder of its own,
    // so one copy can be pruned while the other stays.
    auto dropped = SceneCollectionBundle::importBundle(folder.dir / "Show.divezuzscenes", assets);
    ASSERT_TRUE(kept && dropped);
    const Uuid keptID = *library.create(kept->name, kept->collection);
    const Uuid droppedID = *library.create(dropped->name, dropped->collection);
    // The logo was the last source added, so back() finds it. After the import its path leads to
    // the copy under the assets folder.
    const fs::path keptFile = kept->collection.sources.back().path.value();
    const fs::path droppedFile = dropped->collection.sources.back().path.value();
    // Removing a collection leaves its media on disk; only pruning deletes them.
    ASSERT_TRUE(library.remove(droppedID));

    // While a stored collection cannot be read, nothing is pruned: its media might be among them.
    const fs::path keptDocument = library.store().documentURL(keptID);
    const std::string document = readFile(keptDocument);
    fs::remove(keptDocument);
    writeFile(keptDocument, "damaged");
    EXPECT_TRUE(AssetPruning::prune(assets, library).empty());
    EXPECT_TRUE(fs::exists(droppedFile));

    fs::remove(keptDocument);
    writeFile(keptDocument, document);
    // With the document readable again, the media in use are known. Pruning removes the import's
    // whole folder, not just the file, and returns that folder's path.
    EXPECT_EQ(AssetPruning::prune(assets, library), (std::vector<fs::path>{droppedFile.parent_path()}));
    EXPECT_EQ(readFile(keptFile), "logo");
    EXPECT_FALSE(fs::exists(droppedFile));
}

} // namespace
} // namespace divezuz
