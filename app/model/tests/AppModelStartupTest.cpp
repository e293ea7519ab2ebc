/*
 * Starts the model on data folders in various states and checks what it opens, what it keeps and
 * what it tells the user. The usual pattern is a first run that writes good documents, a stop, a
 * change to the files on disk, and a second start whose settings, collection, profile and alert
 * are compared with the expected ones. A damaged file must be kept beside the original under a
 * name with ".unreadable-", the alert must come once, and a further restart must be quiet. The
 * remaining tests cover save timing and save errors, key redaction, thermal reports, update
 * requirements, the data folder itself and the choice of renderer.
 */
#include "ModelTestSupport.h"
#include "VavirAzozuzOda/destinations/DestinationsJson.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RegularFileRead.h"
#include "platform/log/LogSink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

// The id is new on every call, so a test that needs it later has to keep the destination.
Destination destinationNamed(std::string name) {
    return Destination(Uuid::random(), Platform::twitch, std::move(name));
}

// Returns the first file with the extension .json, or an empty path if there is none, which
// callers check before using it. Backups ending in .bak are passed over. Directory order is
// unspecified, so the folder should hold a single document.
std::filesystem::path onlyDocument(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") return entry.path();
    return {};
}

} // namespace

TEST(AppModelStartup, FirstLaunchMakesMainAndDefaultAndStartsTheEngine) {
    ModelFixture f;
    AppModel& m = f.start();
    ASSERT_EQ(m.collections().entries().size(), 1u);
    EXPECT_EQ(m.collections().entries()[0].name, "Main");
    EXPECT_EQ(m.collections().activeID(), m.collections().entries()[0].id);
    EXPECT_EQ(m.collection().scenes.front().name, "Main");
    ASSERT_EQ(m.profiles().entries().size(), 1u);
    EXPECT_EQ(m.profiles().entries()[0].name, "Default");
    EXPECT_EQ(m.activeProfileName(), "Default");
    EXPECT_TRUE(m.destinations().empty());
    EXPECT_EQ(m.settings(), Settings{});
    EXPECT_FALSE(m.undoLabel());
    EXPECT_FALSE(m.redoLabel());
    EXPECT_FALSE(m.alertMessage());
    EXPECT_EQ(f.rating->launches, 1);
    // One cap has been set by the end of the start, the 60 of a machine that is neither hot nor
    // saving power.
    EXPECT_EQ(f.preview->caps, std::vector<int>{60});

    auto canvas = m.engine().compositor().canvas(CanvasID::landscape);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(*canvas, (CanvasConfig{1920, 1080, 60}));
    EXPECT_EQ(m.engine().compositor().canvas(CanvasID::vertical), (CanvasConfig{1080, 1920, 30}));

    struct stat st {};
    ASSERT_EQ(::stat(f.folder.c_str(), &st), 0);
    // The mask keeps the permission bits alone: the owner has full access, group and others have
    // none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    f.stop();
    auto settings = decodeSettingsFile(readText(f.folder / "settings.json"));
    ASSERT_TRUE(settings) << "shutting down saves the settings";
    EXPECT_EQ(*settings, Settings{});
}

TEST(AppModelStartup, LegacyFilesMigrateOnceBesideUndecodableSettings) {
    ModelFixture f;
    std::filesystem::create_directories(f.folder);
    // These are single files directly in the data folder, written before the first start so that
    // the model finds no libraries and has to import them.
    auto legacy = SceneCollection::testSignal(false);
    legacy.scenes.front().name = "Old Show";
    writeFile(f.folder / "scenes.json", toJson(legacy).dump());
    auto destination = destinationNamed("Old Twitch");
    writeFile(f.folder / "destinations.json", Json::array({toJson(destination)}).dump());
    // Settings that can't be decoded must not stop the other two files from being imported.
    writeFile(f.folder / "settings.json", "{ this is not json");

    AppModel& m = f.start();
    ASSERT_EQ(m.collections().entries().size(), 1u);
    EXPECT_EQ(m.collections().entries()[0].name, "Default") << "no Main beside the migrated collection";
    EXPECT_EQ(m.collection().scenes.front().name, "Old Show");
    ASSERT_EQ(m.destinations().size(), 1u);
    EXPECT_EQ(m.destinations()[0].name, "Old Twitch");
    EXPECT_EQ(m.settings(), Settings{});

    // A second start finds the libraries and does not import again.
    auto& again = f.restart();
    // Still one entry in each library; a repeated import would have added a second.
    EXPECT_EQ(again.collections().entries().size(), 1u);
    EXPECT_EQ(again.profiles().entries().size(), 1u);
}

TEST(AppModelStartup, ADamagedSettingsFileIsKeptAsideReportedOnceAndReadAsFarAsItGoes) {
    struct Case {
        const char* name;
        std::string text;
        // True where the file is valid JSON, so its readable members are kept. False where it
        // can't be parsed, and then the settings are the defaults.
        bool keepsWhatReads;
    };
    // The three values differ from the defaults, so the checks can tell settings that were read
    // from settings that fell back.
    const std::string good = *encodeSettingsFile([] {
        Settings s;
        s.studioMode = true;
        s.transitionMs = 900;
        s.meterDecay = "slow";
        return s;
    }());
    const std::string wrongType =
        R"({"studioMode": true, "transitionMs": "nine hundred", "meterDecay": "slow"})";
    // The garbage holds a zero byte, so its length of 11 is given; built from the plain literal,
    // the string would end after 8 bytes.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2), false},
        {"one wrong type", wrongType, true},
        {"a wrong type inside an object",
         R"({"studioMode": true, "meterDecay": "slow", "recording": {"filenameTemplate": 12345}})", true},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\xff\xfe", 11), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        // The damaged file must be there before the first start, so the folder is made here.
        std::filesystem::create_directories(f.folder);
        writeFile(f.folder / "settings.json", c.text);
        std::vector<std::string> logged;
        // The capture writes into the local vector, so it is taken off again right after the
        // start, before the vector goes out of scope. Only errors about the settings file are
        // collected.
        setLogCaptureForTesting([&](const LogRecord& r) {
            if (r.level == LogLevel::Error && r.message.find("Settings file") != std::string_view::npos)
                logged.emplace_back(r.message);
        });
        AppModel& m = f.start();
        setLogCaptureForTesting({});

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(f.folder))
            if (entry.path().filename().string().starts_with("settings.json.unreadable-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.text) << "kept byte for byte";
        EXPECT_NE(aside[0].filename().string().find("2026-"), std::string::npos) << "named with the date";
        ASSERT_TRUE(m.alertMessage());
        EXPECT_NE(m.alertMessage()->find(aside[0].filename().string()), std::string::npos)
            << *m.alertMessage();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("kept aside"), std::string::npos) << logged[0];
        if (c.keepsWhatReads) {
            EXPECT_TRUE(m.settings().studioMode);
            EXPECT_EQ(m.settings().meterDecay, "slow");
            // 300 is the default. In one case the member is text and can't be read as a number, in
            // the other the file doesn't contain it.
            EXPECT_EQ(m.settings().transitionMs, 300);
        } else {
            EXPECT_EQ(m.settings(), Settings{});
        }

        // The second start must find a readable file in the damaged one's place. The value of
        // studioMode shows that it holds what the first run ended up with, whether read or
        // default.
        AppModel& again = f.restart();
        EXPECT_FALSE(again.alertMessage()) << "told once";
        EXPECT_EQ(again.settings().studioMode, c.keepsWhatReads);
    }
}

TEST(AppModelStartup, ADamagedDocumentIsKeptAsideToldOnceAndNeverSavedOver) {
    struct Case {
        const char* name;
        // True damages the profile, false the scene collection.
        bool profile;
        /// The damaged document, made from the good one.
        std::function<std::string(Json)> damage;
        /// The good document stays beside it as the backup.
        bool goodBackup;
        // Runs right after the start on the damaged document, before anything is edited.
        std::function<void(AppModel&)> check;
    };
    auto text = [](const Json& value) { return value.dump(2); };
    // The first three cases stay valid JSON with one member of the wrong type and have no backup,
    // so the rest of the document must still be read. The last two can't be parsed and must open
    // the good backup, which holds the values of the first run.
    const Case cases[] = {
        {"collection: scenes of the wrong type", false,
         [&](Json c) {
             // The scenes become an object where a list belongs. They can't be read, but the three
             // sources beside them must come through.
             c["scenes"] = Json{{"SceneXYZ", 1}};
             return text(c);
         },
         false, [](AppModel& m) { EXPECT_EQ(m.collection().sources.size(), 3u); }},
        {"collection: a source whose kind has the wrong type", false,
         [&](Json c) {
             // One source is spoilt, and the scenes must still open under the name given in the
             // first run.
             c["sources"][0]["kind"] = 7;
             return text(c);
         },
         false, [](AppModel& m) { EXPECT_EQ(m.collection().scenes.front().name, "SceneXYZ"); }},
        {"profile: a bitrate written as text", true,
         [&](Json p) {
             // The text is not converted to a number: the check expects the default 6000, not
             // 4321.
             p["encoding"]["landscape"]["bitrateKbps"] = "4321";
             return text(p);
         },
         false, [](AppModel& m) { EXPECT_EQ(m.settings().encoding.landscape.bitrateKbps, 6000); }},
        {"collection: cut short, the backup opens", false, [&](Json c) { return text(c).substr(0, 40); },
         true,
         [](AppModel& m) {
             EXPECT_EQ(m.collection().scenes.front().name, "SceneXYZ");
             EXPECT_EQ(m.collection().sources.size(), 3u);
         }},
        {"profile: garbage, the backup opens", true, [](Json) { return std::string("\x89PNG\0\xff", 6); },
         true, [](AppModel& m) { EXPECT_EQ(m.settings().encoding.landscape.bitrateKbps, 4321); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        {
            AppModel& m = f.start();
            auto collection = m.collection();
            collection.scenes.front().name = "SceneXYZ";
            // Makes exactly three sources, whatever the first run began with. Added ones are
            // copies that share the first one's id, so the loop below gives them ids of their own.
            collection.sources.resize(3, collection.sources.front());
            for (auto& source : collection.sources)
                source.id = Uuid::random();
            m.editCollection(collection, {"Edit", std::nullopt});
            m.updateSettings([](Settings& s) { s.encoding.landscape.bitrateKbps = 4321; });
            m.saveDocuments();
        }
        // Shutting down saves the documents, so the model has to be gone before the file is
        // damaged or the damage would be written over.
        f.stop();
        const auto file = onlyDocument(c.profile ? f.folder / "Profiles" / "profiles"
                                                 : f.folder / "Scene Collections" / "collections");
        ASSERT_FALSE(file.empty());
        const std::string good = readText(file);
        const std::string damaged = c.damage(*json::parse(good));
        writeFile(file, damaged);
        const auto backup = AtomicFile::backupURL(file);
        // The first run's saves may have left a good backup. It is removed so that the cases
        // without one really depend on what can be read from the damaged file.
        std::filesystem::remove(backup);
        if (c.goodBackup) writeFile(backup, good);
        // Reads the folder afresh on each call, so the list taken now can be compared with the one
        // after the saves and the restart.
        auto keptAside = [&] {
            std::vector<std::filesystem::path> aside;
            for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
                if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
                    aside.push_back(entry.path());
            return aside;
        };

        AppModel& m = f.start();
        c.check(m);
        auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), damaged) << "kept byte for byte";
        ASSERT_TRUE(m.alertMessage());
        const std::string& alert = *m.alertMessage();
        // The second search begins one character past the first hit, so it finds the file name
        // only if the alert repeats it.
        const auto named = alert.find(aside[0].filename().string());
        EXPECT_NE(named, std::string::npos) << alert;
        EXPECT_EQ(alert.find(aside[0].filename().string(), named + 1), std::string::npos) << "said once";
        EXPECT_NE(alert.find(c.profile ? "profile “Default”" : "scene collection “Main”"), std::string::npos)
            << alert;

        // This run's saves write the document again and leave the kept file (and a good backup)
        // alone.
        auto edited = m.collection();
        edited.scenes.front().name = "After";
        m.editCollection(edited, {"Rename Scene", std::nullopt});
        m.updateSettings([](Settings& s) { s.encoding.landscape.bitrateKbps = 5000; });
        m.saveDocuments();
        if (c.goodBackup) {
            EXPECT_EQ(readText(backup), good) << "the good copy stays the backup";
        }
        m.saveDocuments();

        AppModel& again = f.restart();
        EXPECT_FALSE(again.alertMessage()) << "told once";
        EXPECT_EQ(again.collection().scenes.front().name, "After");
        EXPECT_EQ(again.settings().encoding.landscape.bitrateKbps, 5000);
        // The same path and nothing more: the restart neither put another file aside nor removed
        // the one that was kept.
        ASSERT_EQ(keptAside(), aside);
        EXPECT_EQ(readText(aside[0]), damaged);
    }
}

/// Files kept aside beside `file`.
std::vector<std::filesystem::path> keptBeside(const std::filesystem::path& file) {
    // Matches the full file name followed directly by ".unreadable-". A kept backup has its own
    // suffix in between, so it isn't counted with the live file; pass the backup's path to find
    // that one.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            aside.push_back(entry.path());
    return aside;
}

// The settings are written as every document is, the version before kept as the backup, and a damaged
// file opens that backup instead of the defaults (and the onboarding again).
TEST(AppModelStartup, ADamagedSettingsFileOpensItsBackup) {
    ModelFixture f;
    const auto file = f.folder / "settings.json";
    const auto backup = AtomicFile::backupURL(file);
    {
        AppModel& m = f.start();
        m.updateSettings([](Settings& s) {
            s.studioMode = true;
            s.onboardingDone = true;
        });
        m.saveDocuments();
        m.updateSettings([](Settings& s) { s.transitionMs = 900; });
        m.saveDocuments();
        ASSERT_TRUE(std::filesystem::exists(backup)) << "the version before is kept";
        ASSERT_TRUE(readSettingsFile(readText(backup)).settings);
        // The first save was made with the default 300 and the second with 900, so the backup is
        // one version behind the file.
        EXPECT_EQ(readSettingsFile(readText(backup)).settings->transitionMs, 300);
        EXPECT_EQ(readSettingsFile(readText(file)).settings->transitionMs, 900);
    }
    f.stop();
    // Read only after the stop, because the shutdown saves too and the later comparison needs the
    // backup as the next start finds it.
    const auto good = readText(backup);

    // The text breaks off inside a value and can't be parsed, so the settings checked below can
    // only come from the backup.
    const std::string damaged = "{\"studioMode\": tr";
    writeFile(file, damaged);
    AppModel& m = f.start();
    EXPECT_TRUE(m.settings().studioMode);
    EXPECT_TRUE(m.settings().onboardingDone) << "no onboarding again";
    auto aside = keptBeside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), damaged) << "kept byte for byte";
    ASSERT_TRUE(m.alertMessage());
    EXPECT_NE(m.alertMessage()->find("previous saved version opened"), std::string::npos)
        << *m.alertMessage();
    EXPECT_NE(m.alertMessage()->find(aside[0].filename().string()), std::string::npos) << *m.alertMessage();
    EXPECT_EQ(readText(backup), good) << "the good copy stays the backup";
    // The start itself has written a readable file again, without waiting for a change by the
    // user.
    EXPECT_TRUE(readSettingsFile(readText(file)).settings) << "what was read took the damaged file's place";

    AppModel& again = f.restart();
    EXPECT_FALSE(again.alertMessage()) << "told once";
    EXPECT_TRUE(again.settings().studioMode);
    EXPECT_EQ(keptBeside(file), aside);
}

// A member read wrong-typed comes back from the backup when the backup holds it, as a document read in part
// opens its whole backup. A backup no better goes aside with the file, so that no later save writes over
// what the file lost.
TEST(AppModelStartup, AWrongTypedSettingComesBackFromTheBackupThatHoldsIt) {
    // 777 is not the default 300, so finding it after the start proves that the backup was used.
    const std::string good = *encodeSettingsFile([] {
        Settings s;
        s.studioMode = true;
        s.onboardingDone = true;
        s.transitionMs = 777;
        return s;
    }());
    // Only transitionMs has the wrong type. The other two members can be read from the live file
    // itself.
    const std::string oneWrong = R"({"onboardingDone": true, "studioMode": true, "transitionMs": "slow"})";
    struct Case {
        const char* name;
        std::string live;
        std::string backup;
        // True where the backup can be read in full and must be opened. False where it has a wrong
        // type as well, and then the lost setting goes back to its default.
        bool backupOpens;
    };
    // In the last case the backup has the number inside a list, so neither file gives a usable
    // transitionMs.
    const Case cases[] = {
        {"one member", oneWrong, good, true},
        {"every member", R"({"onboardingDone": "yes", "studioMode": 1, "transitionMs": "slow"})", good, true},
        {"the backup is read in part too", oneWrong, R"({"studioMode": true, "transitionMs": [777]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        const auto file = f.folder / "settings.json";
        const auto backup = AtomicFile::backupURL(file);
        std::filesystem::create_directories(f.folder);
        writeFile(file, c.live);
        writeFile(backup, c.backup);
        AppModel& m = f.start();
        ASSERT_TRUE(m.alertMessage());
        // Copied, because the alert is still compared after further calls on the model.
        const std::string alert = *m.alertMessage();
        auto aside = keptBeside(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.live) << "kept byte for byte";
        if (c.backupOpens) {
            EXPECT_EQ(m.settings().transitionMs, 777);
            EXPECT_TRUE(m.settings().studioMode);
            EXPECT_TRUE(m.settings().onboardingDone) << "no onboarding again";
            EXPECT_NE(alert.find("previous saved version opened"), std::string::npos) << alert;
            EXPECT_EQ(readText(backup), good) << "the good copy stays the backup";
        } else {
            // The lost member is back at its default, while studioMode keeps the value that could
            // be read.
            EXPECT_EQ(m.settings().transitionMs, 300);
            EXPECT_TRUE(m.settings().studioMode);
            EXPECT_NE(alert.find("went back to their defaults"), std::string::npos) << alert;
            // The backup is searched for under its own name, as it was put aside separately from
            // the live file.
            const auto backupAside = keptBeside(backup);
            ASSERT_EQ(backupAside.size(), 1u) << "the backup may hold what the file lost";
            EXPECT_EQ(readText(backupAside[0]), c.backup);
        }
        // Two saves later what was read or kept is still there.
        m.updateSettings([](Settings& s) { s.meterDecay = "slow"; });
        m.saveDocuments();
        m.updateSettings([](Settings& s) { s.meterDecay = "medium"; });
        m.saveDocuments();
        if (c.backupOpens) {
            // Whether the backup is still the old one or a version written since, it must hold
            // 777, and so must the settings after another start.
            EXPECT_EQ(readSettingsFile(readText(backup)).settings->transitionMs, 777);
            EXPECT_EQ(f.restart().settings().transitionMs, 777);
        } else {
            // If the kept backup has gone, at() throws and the test fails; indexing an empty
            // vector would be undefined.
            EXPECT_EQ(readText(keptBeside(backup).at(0)), c.backup);
        }
    }
}

// A document past any size a real one reaches is damage: it is not parsed (which would hold every start
// for seconds), its backup opens where there is one, and it is kept aside and told.
TEST(AppModelStartup, ADocumentPastTheSizeLimitIsDamage) {
    // Valid JSON all the same: only its size is wrong with it.
    auto padded = [](const std::string& text) { return text + std::string(maxDocumentBytes, ' '); };
    // The settings run has no backup and must start on the defaults; the collection run has one
    // and must open it.
    for (bool settings : {true, false}) {
        SCOPED_TRACE(settings ? "settings" : "collection");
        ModelFixture f;
        {
            AppModel& m = f.start();
            auto collection = m.collection();
            collection.scenes.front().name = "SceneXYZ";
            m.editCollection(collection, {"Edit", std::nullopt});
            // True is not the default, so the check after the restart shows whether the settings
            // file was read.
            m.updateSettings([](Settings& s) { s.studioMode = true; });
            m.saveDocuments();
        }
        f.stop();
        const auto file = settings ? f.folder / "settings.json"
                                   : onlyDocument(f.folder / "Scene Collections" / "collections");
        ASSERT_FALSE(file.empty());
        const std::string good = readText(file);
        // The collection keeps its good backup; the settings have none.
        if (!settings) writeFile(AtomicFile::backupURL(file), good);
        if (settings) std::filesystem::remove(AtomicFile::backupURL(file));
        writeFile(file, padded(good));

        AppModel& m = f.start();
        if (settings) {
            // The padded text still says true and would parse, so false means that its size alone
            // kept it from being read.
            EXPECT_FALSE(m.settings().studioMode) << "started on the defaults";
        } else {
            EXPECT_EQ(m.collection().scenes.front().name, "SceneXYZ") << "the backup opened";
        }
        auto aside = keptBeside(file);
        ASSERT_EQ(aside.size(), 1u);
        // The good text plus exactly the added spaces: nothing was cut off when the file was put
        // aside.
        EXPECT_EQ(std::filesystem::file_size(aside[0]), good.size() + maxDocumentBytes) << "kept whole";
        ASSERT_TRUE(m.alertMessage());
        EXPECT_NE(m.alertMessage()->find(aside[0].filename().string()), std::string::npos)
            << *m.alertMessage();
        m.saveDocuments();
        EXPECT_LT(std::filesystem::file_size(file), maxDocumentBytes) << "what opened took its place";
        AppModel& again = f.restart();
        EXPECT_FALSE(again.alertMessage()) << "told once";
    }
}

TEST(AppModelStartup, AnIndexWithWrongTypedValuesIsRebuiltAndKeepsTheUsersDocuments) {
    ModelFixture f;
    {
        AppModel& m = f.start();
        // A name other than "Main" lets the checks tell the user's collection from one that was
        // newly made.
        m.renameCollection(*m.collections().activeID(), "Friday Show");
        auto edited = m.collection();
        edited.scenes.front().name = "Opening";
        m.editCollection(edited, {"Rename Scene", std::nullopt});
        m.setDestinations({destinationNamed("Kept")});
        m.saveDocuments();
    }
    f.stop();
    // For each library, the pair gives its folder and the name of the entry list inside
    // index.json.
    for (const auto& [library, list] :
         {std::pair{"Scene Collections", "collections"}, {"Profiles", "profiles"}}) {
        auto index = f.folder / library / "index.json";
        auto value = *json::parse(readText(index));
        // The dates become text and the active id a number, while the rest of the index and the
        // documents themselves stay good.
        for (auto& entry : value[list])
            entry["modified"] = "last week";
        value["activeID"] = 12;
        writeFile(index, value.dump());
        // Without its backup the index can't simply be opened from the previous version.
        std::filesystem::remove(index.string() + ".bak");
    }

    AppModel& m = f.start();
    ASSERT_EQ(m.collections().entries().size(), 1u) << "no new Main beside the user's collection";
    // No usable active id was left in the index, yet the start has to end up on the one existing
    // collection.
    EXPECT_EQ(m.collections().entries()[0].name, "Friday Show");
    EXPECT_EQ(m.collection().scenes.front().name, "Opening");
    ASSERT_EQ(m.profiles().entries().size(), 1u);
    EXPECT_EQ(m.activeProfileName(), "Default");
    ASSERT_EQ(m.destinations().size(), 1u);
    EXPECT_EQ(m.destinations()[0].name, "Kept");
}

TEST(AppModelStartup, UnreadableActiveEntriesAreKeptAsideAndThisRunsEditsSurvive) {
    ModelFixture f;
    auto destination = destinationNamed("Kept");
    {
        AppModel& m = f.start();
        m.setDestinations({destination});
        // The key is kept in the key store under the destination's id, not in the profile. It must
        // outlive a profile that can no longer be read.
        f.keys->setKey(std::string("live_secret_key_1234"), destination.id);
        m.saveDocuments();
    }
    f.stop();
    auto collectionFile = onlyDocument(f.folder / "Scene Collections" / "collections");
    auto profileFile = onlyDocument(f.folder / "Profiles" / "profiles");
    ASSERT_FALSE(collectionFile.empty());
    ASSERT_FALSE(profileFile.empty());
    const std::string damaged = "{\"scenes\": [ garbage";
    for (const auto& file : {collectionFile, profileFile}) {
        writeFile(file, damaged);
        // With the backups gone, neither document can be recovered and the run has to begin with
        // new content under the old entries.
        std::filesystem::remove(file.string() + ".bak");
    }
    int alerts = 0;

    AppModel& m = f.start();
    // Added after the start, so the alert raised there isn't counted. The bool adds 1 for a change
    // set that includes an alert and 0 for any other.
    m.addObserver([&](ChangeSet c) { alerts += c.contains(ModelChange::alert); });
    ASSERT_TRUE(m.alertMessage());
    EXPECT_NE(m.alertMessage()->find("The scene collection “Main” couldn’t be read"), std::string::npos)
        << *m.alertMessage();
    EXPECT_NE(m.alertMessage()->find("The profile “Default” couldn’t be read"), std::string::npos);
    EXPECT_EQ(m.collection().scenes.front().name, "Main");

    std::vector<std::filesystem::path> aside;
    for (const auto& folder : {collectionFile.parent_path(), profileFile.parent_path()})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(".json.unreadable-") != std::string::npos)
                aside.push_back(entry.path());
    // One from the collections folder and one from the profiles folder.
    ASSERT_EQ(aside.size(), 2u);
    for (const auto& file : aside)
        EXPECT_EQ(readText(file), damaged) << "kept byte for byte";

    auto edited = m.collection();
    edited.scenes.front().name = "Rescued";
    m.editCollection(edited, {"Rename Scene", std::nullopt});
    m.setDestinations({destinationNamed("New")});
    // Past the 0.4 s delay, so both edits are on disk before the alerts are counted.
    f.queue.advance(1s);
    EXPECT_EQ(alerts, 0) << "the saves of this run succeed and say nothing";
    EXPECT_EQ(m.collections().entries().size(), 1u) << "the entry is kept, not replaced";

    AppModel& after = f.restart();
    EXPECT_FALSE(after.alertMessage());
    EXPECT_EQ(after.collection().scenes.front().name, "Rescued");
    ASSERT_EQ(after.destinations().size(), 1u);
    EXPECT_EQ(after.destinations()[0].name, "New");
    EXPECT_EQ(f.keys->key(destination.id), "live_secret_key_1234") << "keys are left alone";
}

TEST(AppModelStartup, KeysOfDestinationsAreRedactedBeforeAnythingLogs) {
    ModelFixture f;
    auto withKey = destinationNamed("With key");
    auto without = destinationNamed("Without");
    {
        AppModel& m = f.start();
        // The destination without a key is there to show that a missing key doesn't stop the start
        // or the redaction of the other one.
        m.setDestinations({withKey, without});
    }
    f.stop();
    // The key is set while no model runs, so only the next start can pick it up.
    f.keys->setKey(std::string("rtmp_key_5f2a9c"), withKey.id);
    // The registry is shared by the whole process. It is emptied first, so that a redacted key can
    // only have been registered by the start, and again at the end, so that the key doesn't affect
    // other tests.
    Redaction::unregisterAll();
    f.start();
    EXPECT_EQ(Redaction::redact("push rtmp_key_5f2a9c now").find("rtmp_key_5f2a9c"), std::string::npos);
    Redaction::unregisterAll();
}

TEST(AppModelStartup, TenQuickEditsGiveOneSaveAfterTheLast) {
    ModelFixture f;
    AppModel& m = f.start();
    // Syncs are counted in place of saves, since a save syncs the hotkeys.
    auto base = f.hotkeys->syncs.size();
    for (int i = 0; i < 10; ++i) {
        auto edited = m.collection();
        edited.scenes.front().name = "Scene " + std::to_string(i);
        m.editCollection(edited, {"Rename Scene", "rename"});
        f.queue.advance(30ms);
    }
    // The loop already waited 30 ms after the last edit, so this makes 399 ms, just short of the
    // 400 ms delay. The 2 ms that follow bring it to 401 and the save runs.
    f.queue.advance(369ms);
    EXPECT_EQ(f.hotkeys->syncs.size(), base) << "not yet: 0.4 s after the last edit";
    f.queue.advance(2ms);
    EXPECT_EQ(f.hotkeys->syncs.size(), base + 1);
    f.queue.advance(5s);
    EXPECT_EQ(f.hotkeys->syncs.size(), base + 1);
    // Loads the stored collection instead of asking for the open one, so the single save has to
    // contain the last of the ten edits.
    auto stored = m.collections().load(*m.collections().activeID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->scenes.front().name, "Scene 9");
}

TEST(AppModelStartup, SaveErrorsAreShownAndRetried) {
    ModelFixture f;
    AppModel& m = f.start();
    std::filesystem::remove(f.folder / "settings.json");
    std::filesystem::create_directory(f.folder / "settings.json"); // nothing can replace a folder
    m.updateSettings([](Settings& s) { s.onboardingDone = true; });
    f.queue.advance(1s);
    ASSERT_TRUE(m.alertMessage());
    EXPECT_NE(m.alertMessage()->find("Couldn’t save the settings"), std::string::npos) << *m.alertMessage();
    // With the folder gone a file can be written again. The alert is cleared by hand, so that one
    // raised by the next save would show.
    std::filesystem::remove(f.folder / "settings.json");
    m.setAlertMessage(std::nullopt);
    // The new change is what triggers the next save; nothing else is edited here.
    m.updateSettings([](Settings& s) { s.streamerMode = true; });
    f.queue.advance(1s);
    EXPECT_FALSE(m.alertMessage());
    EXPECT_TRUE(decodeSettingsFile(readText(f.folder / "settings.json"))->streamerMode);
}

TEST(AppModelStartup, ThermalChangesArriveOnTheMainQueueUntilShutdown) {
    ModelFixture f;
    AppModel& m = f.start();
    f.thermal->change(ThermalLevel::serious, false);
    // The report is posted to the main queue, so the model keeps its old level until the queue
    // runs.
    EXPECT_EQ(m.thermalLevel(), ThermalLevel::nominal) << "only posted so far";
    f.queue.runUntilIdle();
    EXPECT_EQ(m.thermalLevel(), ThermalLevel::serious);
    // The preview's cap drops from 60 to 15 at the serious level. Low power at the nominal level
    // gives 30.
    EXPECT_EQ(f.preview->caps.back(), 15);
    f.thermal->change(ThermalLevel::nominal, true);
    f.queue.runUntilIdle();
    EXPECT_TRUE(m.lowPower());
    EXPECT_EQ(f.preview->caps.back(), 30);

    // This second reference keeps the model alive after its shutdown, so its level can still be
    // read.
    auto kept = f.model;
    kept->shutdown();
    f.thermal->current = ThermalLevel::critical;
    // If the callback is still set after the shutdown, a late report is sent through it. The model
    // must stay at nominal, the last level it took in while running.
    if (f.thermal->onChange) f.thermal->onChange(ThermalLevel::critical, false);
    f.queue.runUntilIdle();
    EXPECT_EQ(kept->thermalLevel(), ThermalLevel::nominal) << "stale calls are dropped";
}

TEST(AppModelStartup, FakeLiveShowsAnOldStartAndDefersUpdates) {
    ModelFixture f;
    f.launch.fakeLive = "Twitch";
    AppModel& m = f.start();
    ASSERT_TRUE(m.displayedLiveSince());
    // The start shown lies 3725 s, or 1 h 2 min 5 s, before the moment 800,000,000 s after the
    // reference date.
    EXPECT_EQ(m.displayedLiveSince()->timeIntervalSinceReferenceDate, 800'000'000 - 3725);
    EXPECT_EQ(m.updateStatus(), UpdateStatus{});
    m.setUpdateRequirement(UpdateRequirement{"42.1"});
    // The same requirement counts as required in the plain run below; here it is put off because
    // the model shows itself as live.
    EXPECT_EQ(m.updateStatus().kind, UpdateStatus::Kind::deferred);

    ModelFixture plain;
    AppModel& p = plain.start();
    EXPECT_FALSE(p.displayedLiveSince());
    p.setUpdateRequirement(UpdateRequirement{"42.1"});
    EXPECT_EQ(p.updateStatus().kind, UpdateStatus::Kind::required);
    // Versions are compared as numbers. As text, "9" would sort after "42" and wrongly demand an
    // update.
    p.setUpdateRequirement(UpdateRequirement{"9"});
    EXPECT_EQ(p.updateStatus().kind, UpdateStatus::Kind::ok) << "42 is newer than 9";
}

TEST(AppModelStartup, FreshRunsGetAPrivateFolderOfTheirOwn) {
    TempDir root("divezuz-fresh");
    LaunchOptions launch;
    launch.fresh = true;
    launch.freshRoot = root.path();
    // Both come from the same options and must still get different folders under the given root.
    Persistence a(launch), b(launch);
    EXPECT_NE(a.folder(), b.folder());
    EXPECT_TRUE(a.folder().filename().string().starts_with("rurezov-fresh-"));
    EXPECT_EQ(a.folder().parent_path(), root.path());
    EXPECT_FALSE(a.problem());

    // A planted link in place of the data folder is refused; a private temporary folder stands in.
    auto planted = root / "planted";
    // A symbolic link may be made before its target. The target follows on the next line, so the
    // link leads to a real folder and is refused for being a link, not for being broken.
    std::filesystem::create_directory_symlink(root / "elsewhere", planted);
    std::filesystem::create_directory(root / "elsewhere");
    Persistence linked(planted);
    EXPECT_TRUE(linked.problem());
    EXPECT_NE(linked.folder(), planted);
    struct stat st {};
    // lstat doesn't follow links, so a link standing in for the folder would fail the directory
    // check below.
    ASSERT_EQ(::lstat(linked.folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(linked.folder());

    // A folder open to others is narrowed.
    auto open = root / "open";
    std::filesystem::create_directory(open);
    // The permissions are set explicitly, because the process's umask limits what a newly made
    // folder gets. Narrowing takes them from 0777 to 0700 and is not reported as a problem.
    std::filesystem::permissions(open, std::filesystem::perms::all);
    Persistence narrowed(open);
    EXPECT_FALSE(narrowed.problem());
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The renderer setting is read before the engine exists; the launch option wins over it, and a
// change made in this run waits for the next start.
TEST(AppModelStartup, RendererComesFromTheLaunchOptionElseTheSetting) {
    ModelFixture f;
    std::filesystem::create_directories(f.folder);
    // The setting has to be on disk before the first start, which needs it to create the engine.
    writeFile(f.folder / "settings.json", R"({"renderer": "cpu"})");
    AppModel& m = f.start();
    EXPECT_EQ(m.settings().renderer, RendererPreference::cpu);
    EXPECT_EQ(m.requestedRenderer(), RendererPreference::cpu);
    EXPECT_FALSE(m.rendererChoice().reason.empty());

    m.updateSettings([](Settings& s) { s.renderer = RendererPreference::gpu; });
    // The new setting is stored at once, but the engine of this run was already made with cpu.
    EXPECT_EQ(m.requestedRenderer(), RendererPreference::cpu) << "applies from the next start";
    AppModel& again = f.restart();
    EXPECT_EQ(again.requestedRenderer(), RendererPreference::gpu) << "the setting was saved";

    // Even automatic counts as a choice when it comes from the launch options: the saved gpu is
    // passed over.
    f.launch.renderer = RendererPreference::automatic;
    EXPECT_EQ(f.restart().requestedRenderer(), RendererPreference::automatic) << "the launch option wins";
}
