/*
 * Checks how the app model creates, switches, duplicates, deletes, exports and imports stored
 * scene collections and profiles, including when a document cannot be read or written. Each test
 * starts from its own ModelFixture, edits through the model and then compares the model's state,
 * its alert text and the files on disk. Read failures come from deleting a document together with
 * its backup, write failures from a file-operations object told to fail. An alert stays set until
 * it is replaced or cleared, so several tests clear it before the step whose alert they check.
 */
#include "ModelTestSupport.h"

#include "app/model/DocumentTemplates.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/tests/FailingFileOps.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

/// A fresh stand-in for a stream key: letters only, so that nothing but the redaction would catch it.
std::string freshKey() {
    // Characters that are not hex digits, such as hyphens, are skipped, and a digit of value n
    // becomes the letter n places after 'a': "3F" gives "dp", so the result stays within a to p.
    // The cast to unsigned char is needed because isxdigit is undefined for negative values.
    std::string key;
    for (char c : Uuid::random().uuidString())
        if (std::isxdigit(static_cast<unsigned char>(c)))
            key += static_cast<char>('a' + std::stoi(std::string(1, c), nullptr, 16));
    return key;
}

// Both paths have to go, or a read could still fall back on the backup. Removing a path that does
// not exist is no error for fs::remove, so a document without a backup is fine here.
void removeDocument(const fs::path& document) {
    fs::remove(document);
    fs::remove(AtomicFile::backupURL(document));
}

// Spells out the path as root / listKey / "<id>.json" instead of asking the library. It must
// follow a change in where profiles are stored, or the checks that a file does not exist would
// pass for the wrong reason.
fs::path profileDocument(AppModel& m, const Uuid& id) {
    return m.profiles().root() / std::string(ProfileLibrary::listKey) / (id.uuidString() + ".json");
}

// Goes through renameScene, so it records a "Rename Scene" step and leaves the open collection
// with an edit that is not yet saved.
void renameFirstScene(AppModel& m, std::string name) {
    m.renameScene(m.collection().scenes.front().id, name);
}

/// An asset folder as an import leaves it.
fs::path assetFolder(AppModel& m) {
    // A random folder name per call keeps the folders of one test apart although each holds a
    // logo.png.
    fs::path folder = m.assetsFolder() / Uuid::random().uuidString();
    writeFile(folder / "logo.png", "png");
    return folder;
}

} // namespace

// A switch that fails on reading has to leave everything but the alert as it was: the edit, its
// undo step, the selection, the active entry and the revision.
TEST(AppModelDocuments, SwitchingToAnUnreadableCollectionKeepsEverything) {
    ModelFixture f;
    AppModel& m = f.start();
    const Uuid first = *m.collections().activeID();
    auto second = m.collections().create("Second", newCollectionTemplate());
    ASSERT_TRUE(second);
    // The entry stays in the list while its files are gone, which is what makes the later switch
    // fail.
    removeDocument(m.collections().store().documentURL(*second));
    renameFirstScene(m, "Edited");
    m.select(m.collection().scenes.front().items.front().id);
    // Taken after the rename and the selection, so that the comparison below covers the unsaved
    // edit too.
    const auto before = m.collection();
    const int revision = m.documentsRevision();

    // Asking for the collection that is already open comes first, because an alert from it could
    // not be told from the one the next switch raises.
    m.switchCollection(first);
    EXPECT_FALSE(m.alertMessage()) << "already open";
    m.switchCollection(*second);
    EXPECT_EQ(m.alertMessage(), "The file could not be read.");
    EXPECT_EQ(m.collection(), before);
    EXPECT_EQ(m.undoLabel(), "Rename Scene");
    EXPECT_EQ(m.selection().size(), 1u);
    EXPECT_EQ(m.collections().activeID(), first);
    EXPECT_EQ(m.documentsRevision(), revision);
}

TEST(AppModelDocuments, NewAndDuplicatedCollectionsOpenWithAnEmptyHistory) {
    ModelFixture f;
    AppModel& m = f.start();
    const Uuid first = *m.collections().activeID();
    renameFirstScene(m, "Edited");

    // The rename above has not been saved explicitly, so leaving the collection has to save it for
    // "Edited" to be found on the return.
    m.newCollection("Show");
    EXPECT_EQ(m.collections().activeEntry()->name, "Show");
    EXPECT_EQ(m.collection().scenes.front().name, "Main");
    EXPECT_FALSE(m.undoLabel());
    EXPECT_TRUE(m.selection().empty());

    m.switchCollection(first);
    EXPECT_EQ(m.collection().scenes.front().name, "Edited") << "saved on the way out";
    // The document on disk still says "Edited" at this point. A copy made from it without saving
    // first would carry the old name.
    renameFirstScene(m, "Unsaved");
    m.duplicateCollection(first, "Copy");
    EXPECT_EQ(m.collections().activeEntry()->name, "Copy");
    EXPECT_EQ(m.collection().scenes.front().name, "Unsaved") << "the copy has the edit made just before";

    // The copy is the open one now, so this renames a closed collection and shows that the active
    // entry is left alone.
    m.renameCollection(first, "Renamed");
    EXPECT_EQ(m.collections().entry(first)->name, "Renamed");
    EXPECT_EQ(m.collections().activeEntry()->name, "Copy");
}

TEST(AppModelDocuments, DeletingPrunesUnusedAssetsAndNeverTheLastCollection) {
    ModelFixture f;
    AppModel& m = f.start();
    const Uuid only = *m.collections().activeID();
    // Made before the refused deletion, so that its survival shows that a refusal prunes nothing.
    const fs::path unused = assetFolder(m);
    m.deleteCollection(only);
    EXPECT_EQ(m.alertMessage(), "The last one can't be deleted. Create another first.");
    EXPECT_TRUE(fs::exists(unused));
    m.setAlertMessage(std::nullopt);

    // A collection that uses one asset folder, and an unsaved edit of the open one that uses another.
    const fs::path used = assetFolder(m), usedByEdit = assetFolder(m);
    // One folder is used by a stored document that is not open, the other by the open collection
    // in memory. Pruning has to look at both before it removes a folder.
    auto user = newCollectionTemplate();
    user.sources.push_back(SourceDescriptor(Uuid::random(), "Logo", SourceKind::image, std::nullopt,
                                            (used / "logo.png").string()));
    auto userID = m.collections().create("User", user);
    auto doomed = m.collections().create("Doomed", newCollectionTemplate());
    m.addSource(SourceDescriptor(Uuid::random(), "Logo", SourceKind::image, std::nullopt,
                                 (usedByEdit / "logo.png").string()),
                ItemLayout::full());
    const auto open = m.collection();

    // Doomed refers to no asset, so its deletion brings out the pruning alone: the unused folder
    // goes, the two referenced ones stay.
    m.deleteCollection(*doomed);
    EXPECT_FALSE(m.alertMessage());
    EXPECT_FALSE(fs::exists(unused));
    EXPECT_TRUE(fs::exists(used));
    EXPECT_TRUE(fs::exists(usedByEdit));
    EXPECT_EQ(m.collection(), open);
    EXPECT_EQ(m.undoLabel(), "Add Image") << "the open collection's history stays";

    // User held the last reference to its folder, so deleting the collection takes the folder with
    // it.
    m.deleteCollection(*userID);
    EXPECT_FALSE(fs::exists(used));
}

TEST(AppModelDocuments, DeletingTheOpenCollectionBeforeAnUnreadableOneOpensAStandIn) {
    ModelFixture f;
    AppModel& m = f.start();
    const Uuid first = *m.collections().activeID();
    // Created straight after the first collection, so this is the entry that becomes active when
    // the first is deleted.
    auto broken = m.collections().create("Broken", newCollectionTemplate());
    auto third = m.collections().create("Third", newCollectionTemplate());
    removeDocument(m.collections().store().documentURL(*broken));
    renameFirstScene(m, "Deleted contents");

    m.deleteCollection(first);
    ASSERT_EQ(m.collections().activeID(), broken);
    EXPECT_TRUE(m.alertMessage());
    // The scene name tells the contents apart: "Main" is what a new collection has, while the
    // deleted one had been renamed to "Deleted contents".
    EXPECT_EQ(m.collection().scenes.front().name, "Main");
    renameFirstScene(m, "Stand-in edit");
    // Advancing the queue gives a delayed save the time to run, and the next call asks for one
    // directly. Neither may write a document for Broken.
    f.queue.advance(1s);
    m.saveDocuments();
    EXPECT_FALSE(fs::exists(m.collections().store().documentURL(*broken))) << "never saved under that entry";

    m.switchCollection(*third);
    EXPECT_EQ(m.collections().activeID(), third);
    m.renameCollection(*third, "Third, edited");
    // Broken's document still does not exist, so this switch fails and Third stays open.
    m.switchCollection(*broken);
    EXPECT_EQ(m.collections().activeID(), third);
}

TEST(AppModelDocuments, AFailedSaveStopsSwitchDuplicateAndExport) {
    // Made before the model that writes through it, so that it outlives the model's last save.
    FailingFileOps ops;
    ModelFixture f;
    // The model is built by hand here because the file operations must be in the options before
    // AppModel::make runs.
    auto options = f.options();
    options.fileOps = &ops;
    f.model = AppModel::make(f.queue, options);
    AppModel& m = *f.model;
    const Uuid first = *m.collections().activeID();
    // Created while writing still works; with the failure switched on any earlier the set-up
    // itself would not succeed.
    auto other = m.collections().create("Other", newCollectionTemplate());
    ASSERT_TRUE(other);

    // Names the operation that is to fail. Saves fail from here until the string is cleared.
    ops.failing = "open";
    renameFirstScene(m, "Unsaved");
    m.switchCollection(*other);
    // An ASSERT, because the next check dereferences the message.
    ASSERT_TRUE(m.alertMessage());
    EXPECT_TRUE(m.alertMessage()->starts_with("Couldn\u2019t save the scene collection:"))
        << *m.alertMessage();
    EXPECT_EQ(m.collections().activeID(), first);
    EXPECT_EQ(m.collection().scenes.front().name, "Unsaved");

    // Cleared so that the alert checked next can only come from the duplicate.
    m.setAlertMessage(std::nullopt);
    auto entries = m.collections().entries().size();
    m.duplicateCollection(first, "Copy");
    EXPECT_TRUE(m.alertMessage());
    EXPECT_EQ(m.collections().entries().size(), entries);

    TempDir out;
    // The failure is read from the returned value here, and the target folder must be left without
    // a partial bundle.
    auto exported = m.exportCollection(first, out.path());
    ASSERT_FALSE(exported);
    EXPECT_TRUE(fs::is_empty(out.path()));

    // With writing possible again the same switch goes through. Coming back shows that the edit
    // survived the failed attempts and was saved on the way out.
    ops.failing.clear();
    m.switchCollection(*other);
    EXPECT_EQ(m.collections().activeID(), other);
    m.switchCollection(first);
    EXPECT_EQ(m.collection().scenes.front().name, "Unsaved") << "nothing was lost";
}

TEST(AppModelDocuments, BundlesRoundTripWithoutSecrets) {
    ModelFixture f;
    AppModel& m = f.start();
    const std::string token = freshKey();
    // The token is random letters, so it has to be registered before the export for the redaction
    // to recognise it inside the address.
    Redaction::registerSecret(token);
    auto page = SourceDescriptor(Uuid::random(), "Alerts", SourceKind::browser);
    page.browser = BrowserSettings("https://widgets.example/overlay/" + token, 800, 600, 30);
    m.addSource(page, ItemLayout::full());

    TempDir out;
    auto report = m.exportCollection(*m.collections().activeID(), out.path());
    ASSERT_TRUE(report) << report.error().message();
    const std::string manifest = readText(report->bundleURL / "collection.json");
    // The two checks belong together: an empty manifest would also lack the token, and finding
    // "Alerts" shows that the source was written.
    EXPECT_EQ(manifest.find(token), std::string::npos);
    EXPECT_NE(manifest.find("Alerts"), std::string::npos) << "the unsaved addition is in the bundle";

    const auto entries = m.collections().entries().size();
    auto imported = m.importCollection(report->bundleURL);
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(m.collections().entries().size(), entries + 1);
    EXPECT_NE(m.collections().activeID(), imported) << "not opened";

    // Nothing exists at this path, yet the refusal speaks of the format and names no file, unlike
    // the one for an absent profile.
    auto refused = m.importCollection(out / "nothing.divezuzscenes");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "This is not a Divezuz scene collection.");
}

TEST(AppModelDocuments, ProfilesStartFromTheOutputSettingsAndExportWithoutKeys) {
    ModelFixture f;
    AppModel& m = f.start();
    // Three changes that show what a new profile takes over: the audio rate of 96 carries across,
    // while the -6 dB master gain and the recording switch go back to their defaults.
    m.updateSettings([](Settings& s) {
        s.encoding.audioKbps = 96;
        s.master.gainDB = -6;
        s.recordingEnabled = true;
    });
    m.addDestination(Platform::twitch);

    m.newProfile("Travel");
    EXPECT_EQ(m.profiles().activeEntry()->name, "Travel");
    EXPECT_EQ(m.settings().encoding.audioKbps, 96);
    EXPECT_EQ(m.settings().master, MasterSettings());
    EXPECT_FALSE(m.settings().recordingEnabled);
    EXPECT_TRUE(m.destinations().empty());
    EXPECT_FALSE(m.undoLabel());

    // A profile that was never opened in this run, with its key in the keyring only.
    const std::string key = freshKey();
    StudioProfile other = newProfileTemplate(m.settings().encoding);
    // The key is part of the server address as well as being stored under the destination's ID
    // below. Leaving out a key field would therefore not be enough; the exported address has to
    // lose it too.
    Destination d(Uuid::random(), Platform::custom, "Ingest", "rtmp://ingest.example/live/" + key);
    other.destinations.push_back(d);
    auto otherID = m.profiles().create("Other", other);
    f.keys->setKey(key, d.id);

    TempDir out;
    ASSERT_TRUE(m.exportProfile(*otherID, out / "other.divezuzprofile"));
    const std::string text = readText(out / "other.divezuzprofile");
    EXPECT_NE(text.find("Ingest"), std::string::npos);
    EXPECT_EQ(text.find(key), std::string::npos);

    auto imported = m.importProfile(out / "other.divezuzprofile");
    ASSERT_TRUE(imported);
    // "Other" is already taken by the exported profile, so the import gets the next free name.
    EXPECT_EQ(m.profiles().entry(*imported)->name, "Other 2");
    EXPECT_EQ(m.profiles().activeEntry()->name, "Travel") << "not opened";

    // An empty JSON array parses but is no profile, so the message is about the content. The
    // absent file after it gives its name and the system's reason instead.
    writeFile(out / "empty.divezuzprofile", "[]");
    auto empty = m.importProfile(out / "empty.divezuzprofile");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "The file could not be read.");
    auto missing = m.importProfile(out / "absent.divezuzprofile");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "\u201Cabsent.divezuzprofile\u201D couldn\u2019t be read: No such file or directory");
}

TEST(AppModelDocuments, ProfilesSwitchDuplicateAndDeleteWithTheirKeys) {
    ModelFixture f;
    AppModel& m = f.start();
    const Uuid first = *m.profiles().activeID();
    auto twitch = m.addDestination(Platform::twitch);
    // Keys are stored per destination ID and not in the profile, so duplicating a profile has to
    // copy them separately.
    m.setStreamKey("live_first_profile_key_1", twitch.id);

    m.duplicateProfile(first, "Copy");
    ASSERT_EQ(m.profiles().activeEntry()->name, "Copy");
    ASSERT_EQ(m.destinations().size(), 1u);
    // The copied destination needs its own ID with the key stored under it. With a shared ID both
    // profiles would depend on one keyring entry.
    EXPECT_NE(m.destinations()[0].id, twitch.id);
    EXPECT_EQ(f.keys->key(m.destinations()[0].id), "live_first_profile_key_1");
    const Uuid copy = *m.profiles().activeID();

    m.switchProfile(first);
    EXPECT_EQ(m.destinations()[0].id, twitch.id);
    // The copy is not open here, so deleting it leaves the active profile alone and makes the
    // first one the last that remains.
    m.deleteProfile(copy);
    EXPECT_EQ(m.profiles().activeID(), first);
    m.deleteProfile(first);
    EXPECT_EQ(m.alertMessage(), "The last one can't be deleted. Create another first.");

    // Deleting the open profile before one that cannot be read opens a stand-in never saved there.
    auto broken = m.profiles().create("Broken", newProfileTemplate(m.settings().encoding));
    removeDocument(profileDocument(m, *broken));
    // The refusal above left its alert set; without this the check after the deletion would pass
    // on the old text.
    m.setAlertMessage(std::nullopt);
    m.deleteProfile(first);
    EXPECT_EQ(m.profiles().activeID(), broken);
    EXPECT_TRUE(m.alertMessage());
    EXPECT_TRUE(m.destinations().empty()) << "the deleted profile's destinations are not kept open";
    // Gives the save something to write, so that the absence of a file means the save was held
    // back.
    m.addDestination(Platform::youtube);
    m.saveDocuments();
    EXPECT_FALSE(fs::exists(profileDocument(m, *broken)));
}

TEST(AppModelDocumentsIntegration, ProfilesStayWhileASessionRuns) {
    ModelFixture f;
    AppModel& m = f.startRecordable();
    const Uuid first = *m.profiles().activeID();
    auto other = m.profiles().create("Other", newProfileTemplate(m.settings().encoding));

    m.startRecording();
    // If the recording did not start, the alert is printed as the reason.
    ASSERT_TRUE(m.hasSession()) << m.alertMessage().value_or("");
    const auto entries = m.profiles().entries().size();
    // All three are refused during a session. A new or duplicated profile would raise the entry
    // count, a switch would change the active ID.
    m.newProfile("New");
    m.duplicateProfile(first, "Copy");
    m.switchProfile(*other);
    EXPECT_EQ(m.profiles().entries().size(), entries);
    EXPECT_EQ(m.profiles().activeID(), first);

    // Recording without being live: the open profile may go, its successor applies at once.
    m.deleteProfile(first);
    EXPECT_EQ(m.profiles().activeID(), other);
    m.stopRecording();
    // Sleeping and advancing the queue by the same 100 ms lets work that waits on real time and
    // work that waits on the queue both finish. The loop ends when the session is gone, or after
    // 200 rounds.
    for (auto t = 0ms; t < 20s && m.hasSession(); t += 100ms) {
        std::this_thread::sleep_for(100ms);
        f.queue.advance(100ms);
    }
}
