#include "VavirAzozuzOda/documents/ProfileLibrary.h"
#include "VavirAzozuzOda/destinations/DestinationsJson.h"
#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/tests/FailingFileOps.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace divezuz {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

Destination destination(std::string name, std::optional<Date> keyUpdatedAt = Date{700'000'000}) {
    Destination d(Uuid::random(), Platform::custom, std::move(name), "rtmp://127.0.0.1/live");
    d.keyUpdatedAt = keyUpdatedAt;
    return d;
}

StudioProfile profileWith(std::vector<Destination> destinations) {
    StudioProfile p;
    p.name = "ignored";
    p.encoding.landscape.bitrateKbps = 7500;
    p.recordingEnabled = true;
    p.destinations = std::move(destinations);
    return p;
}

struct Profiles : ::testing::Test {
    TempDir dir;
    testing::FailingFileOps ops;
    InMemoryKeyStore keys;

    ProfileLibrary open() { return ProfileLibrary(dir.path(), ops); }
    fs::path documentFile(const Uuid& id) const { return dir / "profiles" / (id.uuidString() + ".json"); }
    Json storedDocument(const Uuid& id) const { return *json::parse(readFile(documentFile(id))); }

    void SetUp() override { Redaction::unregisterAll(); }
    void TearDown() override { Redaction::unregisterAll(); }
};

TEST_F(Profiles, CreateStoresACopyUnderAFreshIdAndAUniqueName) {
    ProfileLibrary library = open();
    StudioProfile given = profileWith({destination("Twitch")});
    auto first = library.create("Main", given);
    auto second = library.create("  main ", given);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, given.id);
    EXPECT_EQ(library.entry(*second)->name, "main 2");
    EXPECT_EQ(library.activeID(), *first);
    EXPECT_EQ(library.activeEntry()->name, "Main");

    auto loaded = library.load(*second);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id, *second);
    EXPECT_EQ(loaded->name, "main 2");
    EXPECT_EQ(loaded->destinations, given.destinations);
    EXPECT_EQ(storedDocument(*second)["name"], "main 2");
    EXPECT_TRUE(fs::exists(dir / "index.json"));
    EXPECT_TRUE(storedDocument(*second)["encoding"].is_object());

    // A fresh run reads back the same library.
    ProfileLibrary reopened = open();
    EXPECT_EQ(reopened.entries(), library.entries());
    EXPECT_EQ(reopened.load(*second), loaded);
}

TEST_F(Profiles, SavingKeepsTheEntrysNameAndWritesOnlyChanges) {
    ProfileLibrary library = open();
    auto id = library.create("Main", profileWith({}));
    ASSERT_TRUE(id);
    StudioProfile profile = *library.load(*id);
    profile.name = "Renamed in memory";
    profile.master.gainDB = -4;
    const int renamesBefore = ops.renames;
    ASSERT_TRUE(library.save(profile));
    const int renamesAfterOne = ops.renames;
    EXPECT_GT(renamesAfterOne, renamesBefore);
    ASSERT_TRUE(library.save(profile));
    EXPECT_EQ(ops.renames, renamesAfterOne);

    EXPECT_EQ(library.load(*id)->name, "Main");
    EXPECT_EQ(library.load(*id)->master.gainDB, -4);
    EXPECT_EQ(storedDocument(*id)["name"], "Main");

    StudioProfile stranger = profile;
    stranger.id = Uuid::random();
    auto refused = library.save(stranger);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "That item no longer exists.");
    EXPECT_FALSE(fs::exists(documentFile(stranger.id)));
}

TEST_F(Profiles, ADocumentWithoutAnEntryDoesNotLoad) {
    ProfileLibrary library = open();
    ASSERT_TRUE(library.create("Main", profileWith({})));
    const Uuid orphan = Uuid::random();
    writeFile(documentFile(orphan), toJson(profileWith({})).dump());
    EXPECT_FALSE(library.load(orphan));
    EXPECT_FALSE(library.load(Uuid::random()));
}

TEST_F(Profiles, AProfileReadInPartIsStillThereForARunThatEndsBeforeItsFirstSave) {
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        std::vector<std::string> lost;
    };
    const Case cases[] = {
        {"a bitrate written as text",
         [](Json& p) { p["encoding"]["landscape"]["bitrateKbps"] = "4321"; },
         {"the profile’s landscape bitrate"}},
        {"a destination's platform of the wrong type",
         [](Json& p) { p["destinations"][0]["platform"] = 3; },
         {"the destination “Twitch”"}},
        {"a recording's file names of the wrong type",
         [](Json& p) { p["recording"]["filenameTemplate"] = Json::array(); },
         {"the profile’s recording filename template"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        auto openHere = [&] { return ProfileLibrary(root.path(), ops); };
        Uuid id;
        {
            ProfileLibrary library = openHere();
            StudioProfile profile = profileWith({destination("Twitch"), destination("Backup")});
            id = *library.create("Evening", profile);
        }
        const fs::path file = root / "profiles" / (id.uuidString() + ".json");
        Json spoiled = *json::parse(readFile(file));
        c.spoil(spoiled);
        writeFile(file, spoiled.dump());

        std::optional<StudioProfile> first;
        {
            ProfileLibrary library = openHere();
            first = library.load(id);
            auto damage = library.takeDamage();
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(damage[0].lost, c.lost);
            ASSERT_EQ(damage[0].keptAs.size(), 1u);
            EXPECT_EQ(readFile(damage[0].keptAs[0]), spoiled.dump()) << "kept byte for byte";
        } // ended without a save, as by a crash
        ASSERT_TRUE(first);
        {
            ProfileLibrary next = openHere();
            EXPECT_EQ(next.load(id), first) << "what was read is what the next start finds";
            auto again = next.takeDamage();
            ASSERT_EQ(again.size(), 1u) << "the run that found it ended before it could close normally";
            EXPECT_TRUE(again[0].earlierRun);
            EXPECT_EQ(again[0].lost, c.lost);
            EXPECT_TRUE(next.flush()); // this one ends normally
        }
        EXPECT_TRUE(openHere().takeDamage().empty()) << "told until a run ended normally after it";
        EXPECT_EQ((*json::parse(readFile(file)))["name"], "Evening");
    }
}

// Settings of the wrong type leave a profile read in part; its previous version, read whole, opens in
// its place, and nothing saved afterwards replaces that good copy with what was left.
TEST_F(Profiles, AProfileReadInPartOpensItsWholeBackupAndNoSaveWritesOverIt) {
    struct Case {
        const char* name;
        bool backupDamagedToo;
    };
    for (const Case& c : {Case{"a whole backup", false}, Case{"a backup damaged too", true}}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        auto openHere = [&] { return ProfileLibrary(root.path(), ops); };
        StudioProfile good = profileWith({destination("Twitch")});
        good.encoding.landscape.bitrateKbps = 4321;
        good.encoding.audioKbps = 128;
        Uuid id;
        {
            ProfileLibrary library = openHere();
            id = *library.create("Evening", good);
            good.id = id;
            good.name = "Evening";
            StudioProfile second = good;
            second.recordingEnabled = !second.recordingEnabled;
            ASSERT_TRUE(library.save(second)); // the first version is the backup now
        }
        const fs::path file = root / "profiles" / (id.uuidString() + ".json");
        const fs::path backup = AtomicFile::backupURL(file);
        Json spoiled = *json::parse(readFile(file));
        spoiled["encoding"] = Json::array();
        writeFile(file, spoiled.dump());
        std::string backupBytes = readFile(backup);
        if (c.backupDamagedToo) {
            Json damaged = *json::parse(backupBytes);
            damaged["encoding"]["landscape"] = "fast";
            backupBytes = damaged.dump();
            writeFile(backup, backupBytes);
        }

        ProfileLibrary library = openHere();
        auto opened = library.load(id);
        ASSERT_TRUE(opened);
        auto damage = library.takeDamage();
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0].previousVersionOpened, !c.backupDamagedToo);
        if (!c.backupDamagedToo) {
            EXPECT_EQ(*opened, good) << "the backup's settings";
            EXPECT_TRUE(damage[0].lost.empty());
            ASSERT_EQ(damage[0].keptAs.size(), 1u);
            EXPECT_EQ(readFile(damage[0].keptAs[0]), spoiled.dump());
        } else {
            EXPECT_EQ(opened->encoding.landscape.bitrateKbps,
                      CanvasOutputSettings::landscapeDefault.bitrateKbps);
            ASSERT_EQ(damage[0].keptAs.size(), 2u) << "the damaged backup goes aside too";
            EXPECT_EQ(readFile(damage[0].keptAs[1]), backupBytes);
        }
        // Two saves later the document and its backup are both what opened (or later): what was read
        // whole is in a file, and what was damaged is kept aside.
        StudioProfile changed = *opened;
        changed.master.gainDB = -3;
        ASSERT_TRUE(library.save(changed));
        ASSERT_TRUE(library.save(*opened));
        EXPECT_EQ(decodeStudioProfile(*json::parse(readFile(backup)))->encoding, changed.encoding);
        EXPECT_EQ(decodeStudioProfile(*json::parse(readFile(file)))->encoding, opened->encoding);
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            kept += entry.path().filename().string().find(".unreadable-") != std::string::npos;
        EXPECT_EQ(kept, c.backupDamagedToo ? 2 : 1);
    }
}

TEST_F(Profiles, AnEntryWhoseNameTheIndexLostTakesTheNameItsDocumentCarries) {
    Uuid id;
    {
        ProfileLibrary library = open();
        id = *library.create("Evening", profileWith({}));
    }
    Json index = *json::parse(readFile(dir / "index.json"));
    index["profiles"][0]["name"] = 5;
    writeFile(dir / "index.json", index.dump());
    fs::remove(dir / "index.json.bak");

    ProfileLibrary library = open();
    EXPECT_EQ(library.entry(id)->name, "Evening");
    EXPECT_EQ(library.load(id)->name, "Evening");
    auto damage = library.takeDamage();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].lost, std::vector<std::string>{"the name “Evening”, taken from the document itself"});
    ASSERT_TRUE(library.save(*library.load(id)));
    EXPECT_EQ(storedDocument(id)["name"], "Evening") << "the document keeps its name too";
    EXPECT_EQ(open().entry(id)->name, "Evening");
}

TEST_F(Profiles, DuplicateGivesDestinationsNewIdsAndCopiesTheirKeys) {
    ProfileLibrary library = open();
    std::vector<Destination> destinations = {destination("A"), destination("B"), destination("C")};
    keys.setKey("live_111111_aaaaaaaaaaaa", destinations[0].id);
    keys.setKey("live_333333_cccccccccccc", destinations[2].id);
    auto source = library.create("Main", profileWith(destinations));
    ASSERT_TRUE(source);

    auto copy = library.duplicate(*source, "Main", &keys);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ(library.entry(**copy)->name, "Main 2");
    EXPECT_EQ(library.activeID(), *source);
    const StudioProfile duplicated = *library.load(**copy);
    ASSERT_EQ(duplicated.destinations.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(duplicated.destinations[i].id, destinations[i].id);
        EXPECT_EQ(duplicated.destinations[i].name, destinations[i].name);
    }
    EXPECT_EQ(keys.key(duplicated.destinations[0].id), "live_111111_aaaaaaaaaaaa");
    EXPECT_FALSE(keys.key(duplicated.destinations[1].id));
    EXPECT_EQ(keys.key(duplicated.destinations[2].id), "live_333333_cccccccccccc");
    EXPECT_EQ(keys.key(destinations[0].id), "live_111111_aaaaaaaaaaaa");
    EXPECT_EQ(keys.key(destinations[2].id), "live_333333_cccccccccccc");
    EXPECT_EQ(duplicated.destinations[0].keyUpdatedAt, destinations[0].keyUpdatedAt);
    EXPECT_FALSE(duplicated.destinations[1].keyUpdatedAt);
    EXPECT_EQ(duplicated.destinations[2].keyUpdatedAt, destinations[2].keyUpdatedAt);
    EXPECT_EQ(library.load(*source)->destinations, destinations);
}

TEST_F(Profiles, DuplicateWithoutAKeyStoreClearsEveryKeyDate) {
    ProfileLibrary library = open();
    std::vector<Destination> destinations = {destination("A"), destination("B")};
    keys.setKey("live_111111_aaaaaaaaaaaa", destinations[0].id);
    auto source = library.create("Main", profileWith(destinations));
    auto copy = library.duplicate(*source, "Copy", nullptr);
    ASSERT_TRUE(copy && *copy);
    const StudioProfile duplicated = *library.load(**copy);
    for (const Destination& d : duplicated.destinations) {
        EXPECT_FALSE(d.keyUpdatedAt);
        EXPECT_FALSE(keys.key(d.id));
    }
    auto missing = library.duplicate(Uuid::random(), "Nothing", &keys);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_EQ(library.entries().size(), 2u);
}

TEST_F(Profiles, AFailedDuplicateWritesNoKey) {
    ProfileLibrary library = open();
    std::vector<Destination> destinations = {destination("A")};
    keys.setKey("live_111111_aaaaaaaaaaaa", destinations[0].id);
    auto source = library.create("Main", profileWith(destinations));
    ASSERT_TRUE(source);

    struct CountingKeyStore final : KeyStore {
        InMemoryKeyStore& inner;
        int writes = 0;
        explicit CountingKeyStore(InMemoryKeyStore& keys) : inner(keys) {}
        std::optional<std::string> key(const Uuid& id) override { return inner.key(id); }
        void setKey(const std::optional<std::string>& value, const Uuid& id) override {
            ++writes;
            inner.setKey(value, id);
        }
    } counting(keys);
    ops.failing = "rename";
    auto copy = library.duplicate(*source, "Copy", &counting);
    ASSERT_FALSE(copy);
    EXPECT_EQ(counting.writes, 0);
    EXPECT_EQ(library.entries().size(), 1u);
}

TEST_F(Profiles, RenameChangesTheEntryAndTheDocument) {
    ProfileLibrary library = open();
    auto main = library.create("Main", profileWith({}));
    auto other = library.create("Stream", profileWith({}));
    ASSERT_TRUE(library.rename(*other, "main"));
    EXPECT_EQ(library.entry(*other)->name, "main 2");
    EXPECT_EQ(storedDocument(*other)["name"], "main 2");
    EXPECT_EQ(library.load(*other)->name, "main 2");
    EXPECT_EQ(library.rename(Uuid::random(), "x").error().kind, LibraryError::Kind::notFound);
    EXPECT_EQ(library.entry(*main)->name, "Main");
}

TEST_F(Profiles, DeleteRemovesOnlyTheKeysNoOtherProfileLists) {
    ProfileLibrary library = open();
    Destination shared = destination("Shared");
    Destination own = destination("Own");
    keys.setKey("shared_key_0123456789", shared.id);
    keys.setKey("own_key_0123456789abc", own.id);
    auto first = library.create("First", profileWith({shared, own}));
    auto second = library.create("Second", profileWith({shared}));
    ASSERT_TRUE(first && second);

    ASSERT_TRUE(library.remove(*first, &keys));
    EXPECT_FALSE(library.entry(*first));
    EXPECT_FALSE(fs::exists(documentFile(*first)));
    EXPECT_EQ(keys.key(shared.id), "shared_key_0123456789");
    EXPECT_FALSE(keys.key(own.id));
    EXPECT_EQ(library.activeID(), *second);

    auto last = library.remove(*second, &keys);
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().message(), "The last one can't be deleted. Create another first.");
    EXPECT_EQ(keys.key(shared.id), "shared_key_0123456789");
}

TEST_F(Profiles, DeleteLeavesKeysAloneWithoutAKeyStoreOrWhenTheStoreFails) {
    ProfileLibrary library = open();
    Destination a = destination("A");
    Destination b = destination("B");
    keys.setKey("key_a_0123456789abcdef", a.id);
    keys.setKey("key_b_0123456789abcdef", b.id);
    auto first = library.create("First", profileWith({a}));
    auto second = library.create("Second", profileWith({b}));
    auto third = library.create("Third", profileWith({}));
    ASSERT_TRUE(first && second && third);

    ASSERT_TRUE(library.remove(*first, nullptr));
    EXPECT_TRUE(keys.key(a.id));

    ops.failing = "rename";
    EXPECT_FALSE(library.remove(*second, &keys));
    EXPECT_TRUE(library.entry(*second));
    EXPECT_TRUE(keys.key(b.id));
}

struct ProfileMigration : Profiles {
    fs::path settings() const { return dir / "old" / "settings.json"; }
    fs::path destinations() const { return dir / "old" / "destinations.json"; }
    fs::path libraryRoot() const { return dir / "Profiles"; }
};

TEST_F(ProfileMigration, LegacySettingsWithoutDestinationsMakeTheDefaultProfile) {
    writeFile(settings(),
              R"({"encoding": {"audioKbps": 128, "landscape": {"fps": 30}}, "recordingEnabled": true,
                  "transitionMs": 300})");
    ProfileLibrary library(libraryRoot(), ops);
    auto migrated = library.migrateIfNeeded(settings(), destinations());
    ASSERT_TRUE(migrated);
    EXPECT_TRUE(*migrated);
    ASSERT_EQ(library.entries().size(), 1u);
    EXPECT_EQ(library.activeEntry()->name, "Default");
    const StudioProfile p = *library.load(*library.activeID());
    EXPECT_EQ(p.name, "Default");
    EXPECT_EQ(p.encoding.audioKbps, 128);
    EXPECT_EQ(p.encoding.landscape.fps, 30);
    EXPECT_EQ(p.encoding.vertical, CanvasOutputSettings::verticalDefault);
    EXPECT_TRUE(p.recordingEnabled);
    EXPECT_TRUE(p.destinations.empty());
    EXPECT_EQ(p.recording, RecordingSettings{});
    EXPECT_EQ(p.master, MasterSettings{});

    EXPECT_FALSE(*library.migrateIfNeeded(settings(), destinations()));
    ProfileLibrary reopened(libraryRoot(), ops);
    EXPECT_FALSE(*reopened.migrateIfNeeded(settings(), destinations()));
    EXPECT_EQ(reopened.entries().size(), 1u);
    EXPECT_TRUE(fs::exists(settings()));
}

TEST_F(ProfileMigration, LegacyDestinationsKeepTheirIdsAndKeys) {
    const Destination kept = destination("Kept");
    keys.setKey("kept_key_0123456789abc", kept.id);
    writeFile(destinations(), Json::array({toJson(kept), Json{{"name", "no id"}}}).dump());
    writeFile(settings(), "[1, 2]");
    ProfileLibrary library(libraryRoot(), ops);
    ASSERT_TRUE(*library.migrateIfNeeded(settings(), destinations()));
    const StudioProfile p = *library.load(*library.activeID());
    ASSERT_EQ(p.destinations.size(), 1u);
    EXPECT_EQ(p.destinations[0], kept);
    EXPECT_EQ(p.encoding, EncodingSettings{});
    EXPECT_FALSE(p.recordingEnabled);
    EXPECT_EQ(keys.key(p.destinations[0].id), "kept_key_0123456789abc");
}

TEST_F(ProfileMigration, NothingReadableCreatesNothing) {
    ProfileLibrary library(libraryRoot(), ops);
    EXPECT_FALSE(*library.migrateIfNeeded(settings(), destinations()));
    writeFile(settings(), "not json");
    writeFile(destinations(), R"({"not": "a list"})");
    EXPECT_FALSE(*library.migrateIfNeeded(settings(), destinations()));
    writeFile(settings(), "");
    EXPECT_FALSE(*library.migrateIfNeeded(settings(), destinations()));
    EXPECT_TRUE(library.entries().empty());
    EXPECT_FALSE(AtomicFile::exists(libraryRoot() / "index.json"));
}

TEST_F(ProfileMigration, ALibraryThatAlreadyHasProfilesIsLeftAlone) {
    writeFile(settings(), R"({"recordingEnabled": true})");
    {
        ProfileLibrary library(libraryRoot(), ops);
        ASSERT_TRUE(library.create("Mine", profileWith({})));
    }
    fs::remove(libraryRoot() / "index.json");
    ProfileLibrary library(libraryRoot(), ops);
    // Only the backup of the index is left.
    EXPECT_FALSE(*library.migrateIfNeeded(settings(), destinations()));
    EXPECT_EQ(library.entries().size(), 1u);
}

} // namespace
} // namespace divezuz
