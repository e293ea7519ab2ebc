/*
 * Damages what a studio saved and checks how the next start copes. Each test runs a studio once
 * with known names and values, spoils or moves files in its folder, and starts a model on that
 * folder again. It then looks at the alert, at the copies kept aside under “.unreadable-” names
 * and at the show that opened; several tests start once more to see that nothing is told twice.
 * Where a document must be beyond rescue, its previous version is removed as well, since a start
 * can open that in its place.
 */
#include "ModelTestSupport.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/tests/FailingFileOps.h"
#include "platform/foundation/Json.h"
#include "platform/log/LogSink.h"
#include "tests/support/NotAFile.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

namespace fs = std::filesystem;

// Takes the first “.json” file in directory order, which is unspecified, so the tests count on
// there being one. An empty path means none was found; a folder that doesn't exist throws.
fs::path documentIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json") return entry.path();
    return {};
}

// Searches the disk at each call, so a test that moves or replaces the document asks for the path
// first and keeps it.
fs::path collectionDocument(const ModelFixture& f) {
    return documentIn(f.folder / "Scene Collections" / "collections");
}

fs::path profileDocument(const ModelFixture& f) {
    return documentIn(f.folder / "Profiles" / "profiles");
}

/// What `file` was kept aside as.
std::vector<fs::path> keptAsideAs(const fs::path& file) {
    // What follows “.unreadable-” differs from copy to copy, so copies are found by the full name
    // of the file as a prefix. Looking just at names also finds things that are not regular files.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            kept.push_back(entry.path());
    return kept;
}

/// A studio that has run once and quit: the collection "MyShow" opens on the scene "SceneXYZ", the
/// profile "Evening" streams landscape at 4321 kb/s.
void runOnce(ModelFixture& f) {
    AppModel& m = f.start();
    m.renameCollection(*m.collections().activeID(), "MyShow");
    m.renameProfile(*m.profiles().activeID(), "Evening");
    // This is a copy. The scene is renamed in it and the whole collection handed back as one edit,
    // without a key to fold on.
    auto collection = m.collection();
    collection.scenes.front().name = "SceneXYZ";
    m.editCollection(collection, {"Edit", std::nullopt});
    m.updateSettings([](Settings& s) { s.encoding.landscape.bitrateKbps = 4321; });
    m.saveDocuments();
    f.stop();
}

// Counts matches that don't overlap, as the search goes on behind each one: “aa” is found once in
// “aaa”. The tests ask for exactly 1, so an alert that tells the same damage twice fails as well.
// `part` must not be empty, or the search would stay on the spot for ever.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Looks at the path itself and does not follow a symbolic link, so a link is reported as a link
// and not as its target. With the error code it doesn't throw when nothing is there.
fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

} // namespace

TEST(AppModelDocumentDamage, WhatIsNoFileWhereTheStartReadsIsToldOnceAndTheStudioStarts) {
    struct Place {
        const char* name;
        std::function<fs::path(const ModelFixture&)> path;
        const char* told;
        /// The show itself is what was lost: a new collection opens.
        bool newCollection;
    };
    // A lost collection is the one place where the show itself is gone, so there the scene is
    // “Main” afterwards. The others fall back on defaults, saved settings or a previous version,
    // and “SceneXYZ” opens as before. The names “MyShow” and “Evening” survive in all five.
    const Place places[] = {
        {"the settings", [](const ModelFixture& f) { return f.folder / "settings.json"; },
         "The settings couldn’t be read, so Divezuz started with its default settings.", false},
        {"the collection", collectionDocument,
         "The scene collection “MyShow” couldn’t be read, so a new collection opened in its place.", true},
        {"the profile", profileDocument,
         "The profile “Evening” couldn’t be read, so the profile starts over with the saved settings.",
         false},
        {"the list of collections",
         [](const ModelFixture& f) { return f.folder / "Scene Collections" / "index.json"; },
         "The list of scene collections couldn’t be read, so its previous saved version opened.", false},
        {"the list of profiles", [](const ModelFixture& f) { return f.folder / "Profiles" / "index.json"; },
         "The list of profiles couldn’t be read, so its previous saved version opened.", false},
    };
    for (NotAFile kind : allNotAFiles)
        for (const Place& place : places) {
            SCOPED_TRACE(fmt::format("{} as {}", toString(kind), place.name));
            ModelFixture f;
            runOnce(f);
            const fs::path spoiled = place.path(f);
            ASSERT_FALSE(spoiled.empty());
            // A document without its previous version: nothing of it can be read at all.
            if (spoiled.extension() == ".json" && spoiled.filename() != "index.json")
                fs::remove(AtomicFile::backupURL(spoiled));
            // The two lists keep their previous version, unlike the documents above, because the
            // text expected for them says that it opened.
            makeNotAFile(spoiled, kind);
            // Noted before the start, which moves the thing away; the copy kept aside must still
            // be of this type.
            const fs::file_type type = typeOf(spoiled);

            // Opening something that is not a regular file can block, as a pipe without a writer
            // does on POSIX systems. The start therefore has to be seen returning before the model
            // is used.
            ASSERT_TRUE(returnsWithoutWaiting([&] { f.start(); }, {spoiled})) << "the start waited on it";
            AppModel& m = *f.model;
            ASSERT_TRUE(m.alertMessage());
            EXPECT_EQ(occurrences(*m.alertMessage(), place.told), 1u) << *m.alertMessage();
            auto kept = keptAsideAs(spoiled);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(typeOf(kept[0]), type) << "kept aside as it was";
            // The alert has to name the copy as well, so that the user can find it.
            EXPECT_EQ(occurrences(*m.alertMessage(), kept[0].filename().string()), 1u) << *m.alertMessage();
            EXPECT_EQ(m.collections().entries().size(), 1u);
            EXPECT_EQ(m.collections().entries()[0].name, "MyShow");
            EXPECT_EQ(m.activeProfileName(), "Evening");
            EXPECT_EQ(m.collection().scenes.front().name, place.newCollection ? "Main" : "SceneXYZ");

            AppModel& again = f.restart();
            EXPECT_FALSE(again.alertMessage()) << "told once";
            // The first run or this one has put a regular file back at the path, so there is
            // nothing left to report.
            EXPECT_EQ(typeOf(spoiled), fs::file_type::regular);
            EXPECT_EQ(again.collections().entries()[0].name, "MyShow");
            EXPECT_EQ(again.collection().scenes.front().name, place.newCollection ? "Main" : "SceneXYZ");
        }
}

// A crash, a kill -9 or a power cut between the start that found the damage and the first save: the
// next start still finds the show under its own entry, and says again what the first one found, which
// its user may never have seen; after a run that ended normally nothing more is said.
TEST(AppModelDocumentDamage, ARunThatEndsBeforeItsFirstSaveLeavesTheShowInTheLibrary) {
    struct Case {
        const char* name;
        bool profile;
        // Gets a copy of the parsed document and returns raw text, so a case can change a single
        // field or hand back bytes that are no JSON at all.
        std::function<std::string(Json)> spoil;
        const char* told;
        std::function<void(AppModel&)> check;
    };
    // Each kind of document is damaged twice: once in a single part, where the rest must still
    // open, and once beyond parsing, where a new collection or the saved settings take over. The
    // first garbage string is given its length, 6, because it contains a zero byte at which a C
    // string would end.
    const Case cases[] = {
        {"collection: a source of the wrong kind", false,
         [](Json c) {
             c["sources"][0]["kind"] = 7;
             return c.dump();
         },
         "Parts of the scene collection “MyShow” couldn’t be read",
         [](AppModel& m) {
             // One field of the wrong kind must not cost the rest: the scene keeps its name and
             // the collection still has two sources.
             EXPECT_EQ(m.collection().scenes.front().name, "SceneXYZ");
             EXPECT_EQ(m.collection().sources.size(), 2u);
         }},
        {"collection: garbage", false, [](Json) { return std::string("\x89PNG\0\xff", 6); },
         "The scene collection “MyShow” couldn’t be read, so a new collection opened in its place.",
         [](AppModel& m) { EXPECT_EQ(m.collection().scenes.front().name, "Main"); }},
        {"profile: a destination of the wrong type", true,
         [](Json p) {
             // The whole list of destinations becomes a single number, yet the bitrate saved
             // beside it has to come through.
             p["destinations"] = Json::array({7});
             return p.dump();
         },
         "Parts of the profile “Evening” couldn’t be read",
         [](AppModel& m) { EXPECT_EQ(m.settings().encoding.landscape.bitrateKbps, 4321); }},
        {"profile: garbage", true, [](Json) { return std::string("{\"encoding\": ["); },
         "The profile “Evening” couldn’t be read, so the profile starts over with the saved settings.",
         [](AppModel&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        runOnce(f);
        const fs::path file = c.profile ? profileDocument(f) : collectionDocument(f);
        // Without this the start could open the previous version, and the damage would not decide
        // what the user sees.
        fs::remove(AtomicFile::backupURL(file));
        const std::string spoiled = c.spoil(*json::parse(readText(file)));
        writeFile(file, spoiled);

        std::vector<std::string> logged;
        // Collects the document store's lines over both starts: one after the first, two after the
        // second. It holds a reference to `logged`, so it is taken off again within the same round
        // of the loop.
        setLogCaptureForTesting([&](const LogRecord& r) {
            if (r.category == "DocumentStore") logged.emplace_back(r.message);
        });
        AppModel& first = f.start();
        ASSERT_TRUE(first.alertMessage());
        EXPECT_EQ(occurrences(*first.alertMessage(), c.told), 1u) << *first.alertMessage();
        c.check(first);
        EXPECT_EQ(logged.size(), 1u) << "logged once";
        // Ended without a save: the model is neither shut down nor saved, a new one starts on the folder.
        auto crashed = std::exchange(f.model, nullptr);
        // The first model still exists in `crashed`, so nothing it might do on its way out has
        // touched the folder when this one starts.
        AppModel& next = f.start();
        setLogCaptureForTesting({});
        ASSERT_TRUE(next.alertMessage());
        EXPECT_EQ(occurrences(*next.alertMessage(),
                              std::string("Divezuz didn’t close normally last time, after finding this: ") +
                                  c.told),
                  1u)
            << *next.alertMessage();
        EXPECT_EQ(logged.size(), 2u) << "the damage of the run before, logged again";
        c.check(next);
        ASSERT_EQ(next.collections().entries().size(), 1u) << "no built-in collection beside the show";
        EXPECT_EQ(next.collections().entries()[0].name, "MyShow");
        EXPECT_EQ(next.activeProfileName(), "Evening");
        auto kept = keptAsideAs(file);
        // There is one copy after two starts: the second tells of the damage again but sets
        // nothing aside a second time.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readText(kept[0]), spoiled) << "kept byte for byte";
        // It is the normal end of this second run that silences the notice. The first model is let
        // go after that, and the start that follows must have nothing to say.
        f.stop();
        crashed.reset();
        EXPECT_FALSE(f.start().alertMessage()) << "told until a run ended normally after it";
        f.stop();
    }
}

// What an earlier version left: the collection kept aside after a damaged read, nothing written in
// its place.
TEST(AppModelDocumentDamage, AMissingDocumentIsToldOncePointingAtTheCopyKeptEarlier) {
    ModelFixture f;
    runOnce(f);
    const fs::path file = collectionDocument(f);
    const fs::path earlier = file.string() + ".unreadable-2026-12-01T10-00-00Z";
    // With the document renamed and its previous version removed, the list still has an entry for
    // “MyShow” but no file behind it. The alert must then say “wasn’t found” instead of “couldn’t
    // be read”, and point to the renamed copy.
    fs::rename(file, earlier);
    fs::remove(AtomicFile::backupURL(file));

    AppModel& m = f.start();
    ASSERT_TRUE(m.alertMessage());
    EXPECT_EQ(
        occurrences(*m.alertMessage(),
                    fmt::format("The scene collection “MyShow” wasn’t found, so a new collection opened in "
                                "its place. An earlier copy, kept aside when it couldn’t be read, is “{}”",
                                earlier.filename().string())),
        1u)
        << *m.alertMessage();
    // The new collection takes over the entry of the missing one; a second entry would leave a
    // “MyShow” that can't be opened.
    EXPECT_EQ(m.collections().entries().size(), 1u);

    AppModel& again = f.restart();
    EXPECT_FALSE(again.alertMessage()) << "told once";
    EXPECT_EQ(again.collections().entries()[0].name, "MyShow");
    // Being named in the alert doesn't use the copy up: it is still there after another run.
    EXPECT_TRUE(fs::exists(earlier));
}

TEST(AppModelDocumentDamage, TheAlertNamesWhatWasLost) {
    ModelFixture f;
    runOnce(f);
    {
        const fs::path file = collectionDocument(f);
        Json collection = *json::parse(readText(file));
        // A source that is sound except for its files, where a number stands. The alert has to
        // lead the user to it by kind, name and the part that was lost.
        collection["sources"].push_back({{"id", Uuid::random().uuidString()},
                                         {"kind", "slideshow"},
                                         {"name", "Slides"},
                                         {"slideshow", {{"files", 5}}}});
        writeFile(file, collection.dump());
        const fs::path profile = profileDocument(f);
        Json document = *json::parse(readText(profile));
        // The digits are the ones that were saved, but as text. A string is not taken for a
        // number, so the bitrate counts as lost and is named.
        document["encoding"]["landscape"]["bitrateKbps"] = "4321";
        writeFile(profile, document.dump());
        // Without a whole previous version to open in their place, what opens is what was read.
        fs::remove(AtomicFile::backupURL(file));
        fs::remove(AtomicFile::backupURL(profile));
    }
    AppModel& m = f.start();
    ASSERT_TRUE(m.alertMessage());
    const std::string& alert = *m.alertMessage();
    EXPECT_EQ(occurrences(alert,
                          "Parts of the scene collection “MyShow” couldn’t be read and were left out or "
                          "set to their defaults: the image slideshow “Slides”: its files."),
              1u)
        << alert;
    EXPECT_EQ(occurrences(alert,
                          "Parts of the profile “Evening” couldn’t be read and were left out or set to "
                          "their defaults: the profile’s landscape bitrate."),
              1u)
        << alert;
}

TEST(AppModelDocumentDamage, WhenOnlyOneOfTwoDamagedFilesCouldBeMovedAsideTheAlertSaysWhichAndKeepsTheOther) {
    // Made before the model that writes through it, so that it outlives the model's last save.
    FailingFileOps ops;
    ModelFixture f;
    runOnce(f);
    const fs::path file = collectionDocument(f);
    Json partial = *json::parse(readText(file));
    partial["sources"][0]["kind"] = 7;
    // The document breaks off and can't be parsed, while its previous version has one field of the
    // wrong kind. Both are damaged, but the second can still open the show.
    writeFile(file, "{\"sources\": [");
    writeFile(AtomicFile::backupURL(file), partial.dump());

    ops.failing = "rename";
    ops.skip = 1; // the document moves aside, its previous version does not
    auto options = f.options();
    options.fileOps = &ops;
    f.model = AppModel::make(f.queue, options);
    // The renames work again from here on, so if the previous version is untouched at the end,
    // that is because the model left it alone and not because a rename failed.
    ops.failing.clear();
    AppModel& m = *f.model;
    ASSERT_TRUE(m.alertMessage());
    const std::string& alert = *m.alertMessage();
    auto kept = keptAsideAs(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readText(kept[0]), "{\"sources\": [");
    EXPECT_EQ(
        occurrences(alert, fmt::format("The damaged file was kept as “{}”", kept[0].filename().string())), 1u)
        << alert;
    EXPECT_EQ(occurrences(alert, fmt::format("“{}” couldn’t be moved aside, so it stays where it is",
                                             AtomicFile::backupURL(file).filename().string())),
              1u)
        << alert;
    // One file was moved, so the wording for several must not appear.
    EXPECT_EQ(occurrences(alert, "files were kept"), 0u) << alert;
    // The scene's name can only come from the previous version, as the document itself is cut off
    // before any scene.
    EXPECT_EQ(m.collection().scenes.front().name, "SceneXYZ");

    m.setAlertMessage(std::nullopt);
    m.saveDocuments();
    // What couldn't be moved aside has no other copy, so a save has to leave it as it is, to the
    // byte.
    EXPECT_EQ(readText(AtomicFile::backupURL(file)), partial.dump()) << "not saved over";
}

TEST(AppModelDocumentDamage, AnIndexThatLostANameKeepsItAndSaysSoOnce) {
    ModelFixture f;
    runOnce(f);
    // Goes through both libraries as pairs of folder name and the key of the list inside its
    // index, and puts a number where the first entry's name was. The documents themselves stay
    // whole.
    for (const auto& [library, list] :
         {std::pair{"Scene Collections", "collections"}, {"Profiles", "profiles"}}) {
        const fs::path index = f.folder / library / "index.json";
        Json value = *json::parse(readText(index));
        value[list][0]["name"] = 5;
        fs::remove(index);
        writeFile(index, value.dump());
    }
    AppModel& m = f.start();
    EXPECT_EQ(m.collections().entries()[0].name, "MyShow");
    EXPECT_EQ(m.activeProfileName(), "Evening");
    ASSERT_TRUE(m.alertMessage());
    const std::string& alert = *m.alertMessage();
    EXPECT_EQ(occurrences(alert,
                          "Parts of the list of scene collections couldn’t be read and were left out or "
                          "set to their defaults: the name “MyShow”, found in the list’s previous version."),
              1u)
        << alert;
    // The two names come back by different routes: “MyShow” from the list's previous version,
    // “Evening” from the profile's document, which carries its own name, as the last check of this
    // test shows.
    EXPECT_EQ(occurrences(alert, "the name “Evening”, taken from the document itself."), 1u) << alert;
    // The damaged list is kept aside too, although most of it could be read and the lost name was
    // found.
    EXPECT_EQ(keptAsideAs(f.folder / "Profiles" / "index.json").size(), 1u);

    AppModel& again = f.restart();
    EXPECT_FALSE(again.alertMessage()) << "told once";
    EXPECT_EQ(again.collections().entries()[0].name, "MyShow");
    EXPECT_EQ(again.activeProfileName(), "Evening");
    EXPECT_EQ((*json::parse(readText(profileDocument(f))))["name"], "Evening");
}
