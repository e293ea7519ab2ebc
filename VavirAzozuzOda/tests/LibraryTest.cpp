/*
 * Drives a DocumentStore over a real temporary folder and checks both what it reports and what it
 * leaves on disk. A test usually spoils or hand-writes files, opens a store, and then reads its
 * entries, its damage reports, its log lines and the files themselves. Many tests open a second
 * store on the same root, since only that shows what was really written. Injected file operations
 * make a chosen step fail or count the renames, and an injected clock fixes the modification
 * dates.
 */
#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/DocumentStore.h"
#include "VavirAzozuzOda/documents/LibraryNaming.h"
#include "VavirAzozuzOda/tests/FailingFileOps.h"
#include "platform/foundation/Json.h"
#include "platform/log/LogSink.h"
#include "tests/support/NotAFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/time.h>

namespace divezuz {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const Uuid idA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid idB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid idC = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");

Json doc(int v) {
    return Json{{"v", v}};
}

// Goes through the encoder of AtomicFile, so file contents can be compared byte for byte without
// repeating its formatting here. The result is dereferenced unchecked, so the value must be one
// that encodes.
std::string encoded(const Json& value) {
    Bytes bytes = *AtomicFile::encode(value);
    return std::string(bytes.begin(), bytes.end());
}

// The stores it opens hold a pointer to ops and a callback that captures this. It must therefore
// outlive them and stay where it is; tests declare it before the store, so it is destroyed after
// it.
struct Library {
    TempDir dir;
    testing::FailingFileOps ops;
    Date clock{1000};

    DocumentStore open() {
        return DocumentStore({.root = dir.path(),
                              .listKey = "collections",
                              .fallbackName = "Scene Collection",
                              .ops = &ops,
                              .now = [this] { return clock; }});
    }
    fs::path documents() const { return dir / "collections"; }
    fs::path index() const { return dir / "index.json"; }
    Json indexJson() const { return *json::parse(readFile(index())); }
    // Bypasses the store, so the index knows nothing of the document. That is how tests make a
    // folder and an index that disagree.
    void writeDocument(const Uuid& id, const std::string& text) {
        writeFile(documents() / (id.uuidString() + ".json"), text);
    }
};

// Fractions of a second are cut off by the cast, so times that must sort apart need to differ by
// at least a whole second. A failed assertion here leaves only this helper; the calling test goes
// on.
void setModifiedSeconds(const fs::path& path, double unixSeconds) {
    struct timeval times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

/// The files `file` was kept aside as, oldest name first.
std::vector<fs::path> keptAside(const fs::path& file) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            kept.push_back(entry.path());
    // A directory is listed in no particular order, so the names are sorted to make the result
    // repeatable.
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::vector<std::string> names(const DocumentStore& store) {
    std::vector<std::string> out;
    for (const auto& e : store.entries())
        out.push_back(e.name);
    return out;
}

TEST(Library, ANewRootOpensEmptyAndWritesNothing) {
    Library lib;
    DocumentStore store = lib.open();
    EXPECT_TRUE(fs::is_directory(lib.documents()));
    // Opening creates the folder but no index; the index appears with the first change that has
    // something to record.
    EXPECT_FALSE(fs::exists(lib.index()));
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(store.activeID());
}

TEST(Library, ALostIndexIsRebuiltFromTheFolder) {
    Library lib;
    lib.writeDocument(idA, R"({"v": 1})");
    lib.writeDocument(idB, R"({"v": 2})");
    // C has a proper name but no readable content, and the three files after it have readable
    // content but names that are no plain identifier. Neither sort may be listed.
    lib.writeDocument(idC, "not json");
    writeFile(lib.documents() / "notes.json", "{}");
    writeFile(lib.documents() / "README.json", "{}");
    writeFile(lib.documents() / ".CCCCCCCC-0000-4000-8000-000000000009.json", "{}");
    const double now = Date::now().unixTime();
    // Rebuilt entries are ordered by modification time, oldest first. With A a day older than B, A
    // comes first, takes the plain name and becomes the active entry.
    setModifiedSeconds(lib.documents() / (idA.uuidString() + ".json"), now - 86400);
    setModifiedSeconds(lib.documents() / (idB.uuidString() + ".json"), now);

    DocumentStore store = lib.open();
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(store.entries()[0].id, idA);
    EXPECT_EQ(store.entries()[1].id, idB);
    EXPECT_EQ(names(store), (std::vector<std::string>{"Recovered", "Recovered 2"}));
    EXPECT_EQ(store.activeID(), idA);
    EXPECT_EQ(lib.indexJson()["activeID"], idA.uuidString());
    EXPECT_EQ(lib.indexJson()["collections"].size(), 2u);
    EXPECT_EQ(store.load(idB), doc(2));
}

// An index that parses but lists nothing must not hide documents lying beside it. The test
// separates two outcomes: an index that is whole is replaced and becomes the backup, while one
// with unreadable parts is kept aside and reported, and the older backup stays because it may be
// the only place the names survive.
TEST(Library, AnIndexListingNothingBesideDocumentsIsRebuiltUnderTheNamesItStillHolds) {
    struct Case {
        const char* name;
        std::string index;
        std::string backup;
        std::vector<std::string> names;
        /// What could not be read of it; nothing for an index that is whole but names nothing.
        std::vector<std::string> lost;
    };
    const std::string a = idA.uuidString(), b = idB.uuidString();
    // Doubled braces are how fmt writes a single brace, so the text comes out as ordinary JSON.
    const std::string goodIndex = fmt::format(
        R"({{"collections": [{{"id": "{}", "name": "Show"}}, {{"id": "{}", "name": "Rehearsal"}}]}})", a, b);
    // A name is looked up by identifier in the backup, one document at a time. In the last case
    // the backup knows only B, so A becomes “Recovered” and B keeps “Late”.
    const Case cases[] = {
        {"empty object", "{}", "", {"Recovered", "Recovered 2"}, {}},
        {"list of the wrong type",
         R"({"collections": "none"})",
         "",
         {"Recovered", "Recovered 2"},
         {"the whole list (“collections”)"}},
        {"identifiers of the wrong type, names in the backup",
         R"({"activeID": 7, "collections": [{"id": 1, "name": "Show"}, {"id": [], "name": "Rehearsal"}]})",
         goodIndex,
         {"Show", "Rehearsal"},
         {"an entry whose identifier couldn’t be read", "an entry whose identifier couldn’t be read",
          "which one was open"}},
        {"list of the wrong type, one name in the backup",
         R"({"collections": {}})",
         fmt::format(R"({{"collections": [{{"id": "{}", "name": "Late"}}]}})", b),
         {"Recovered", "Late"},
         {"the whole list (“collections”)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        lib.writeDocument(idA, R"({"v": 1})");
        lib.writeDocument(idB, R"({"v": 2})");
        const double now = Date::now().unixTime();
        setModifiedSeconds(lib.documents() / (idA.uuidString() + ".json"), now - 86400);
        setModifiedSeconds(lib.documents() / (idB.uuidString() + ".json"), now);
        if (!c.backup.empty()) writeFile(AtomicFile::backupURL(lib.index()), c.backup);
        writeFile(lib.index(), c.index);
        std::vector<std::string> logged;
        setLogCaptureForTesting([&](const LogRecord& r) {
            if (r.category == "DocumentStore") logged.emplace_back(r.message);
        });
        DocumentStore store = lib.open();
        // The capture refers to the local vector, so it is taken off before that vector goes away.
        // Ending it right after open() also keeps later messages out of the counts below.
        setLogCaptureForTesting({});
        ASSERT_EQ(store.entries().size(), 2u);
        EXPECT_EQ(store.entries()[0].id, idA);
        EXPECT_EQ(names(store), c.names);
        EXPECT_EQ(lib.indexJson()["collections"].size(), 2u) << "the rebuilt list is written";
        auto damage = store.takeDamage();
        if (c.lost.empty()) {
            EXPECT_EQ(readFile(AtomicFile::backupURL(lib.index())), c.index) << "whole, it is the backup";
            EXPECT_TRUE(damage.empty());
        } else {
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(damage[0].kind, DocumentDamage::Kind::index);
            EXPECT_EQ(damage[0].lost, c.lost);
            ASSERT_EQ(keptAside(lib.index()).size(), 1u);
            EXPECT_EQ(readFile(keptAside(lib.index())[0]), c.index) << "the damaged index is kept aside";
            EXPECT_EQ(readFile(AtomicFile::backupURL(lib.index())), c.backup) << "and the backup stays";
        }
        // The relisting of the two documents is logged in each case and comes last. A damaged
        // index adds one line before it about what could not be read.
        ASSERT_EQ(logged.size(), c.lost.empty() ? 1u : 2u);
        EXPECT_NE(logged.back().find("did not name 2 document(s)"), std::string::npos) << logged.back();
    }
}

TEST(Library, DocumentsTheIndexNoLongerNamesAreListedAgainAndLogged) {
    Library lib;
    for (const Uuid& id : {idA, idB, idC})
        lib.writeDocument(id, R"({"v": 1})");
    const double now = Date::now().unixTime();
    // A is listed in the index and stays first whatever its time. Only the two relisted documents
    // are ordered by time, so B, a minute older, comes before C.
    setModifiedSeconds(lib.documents() / (idB.uuidString() + ".json"), now - 60);
    setModifiedSeconds(lib.documents() / (idC.uuidString() + ".json"), now);
    // B's entry lost its identifier's type, C's entry is no object at all; B's name survives in the
    // backup of the index.
    writeFile(lib.index(), fmt::format(R"({{"activeID": "{}", "collections": [
        {{"id": "{}", "name": "Show"}}, {{"id": 12, "name": "Rehearsal"}}, "Late"]}})",
                                       idA.uuidString(), idA.uuidString()));
    writeFile(AtomicFile::backupURL(lib.index()),
              fmt::format(R"({{"collections": [{{"id": "{}", "name": "Rehearsal"}}]}})", idB.uuidString()));
    std::vector<std::string> logged;
    setLogCaptureForTesting([&](const LogRecord& r) {
        if (r.category == "DocumentStore") logged.emplace_back(r.message);
    });
    DocumentStore store = lib.open();
    setLogCaptureForTesting({});
    EXPECT_EQ(names(store), (std::vector<std::string>{"Show", "Rehearsal", "Recovered"}));
    EXPECT_EQ(store.entries()[2].id, idC);
    EXPECT_EQ(store.activeID(), idA);
    EXPECT_EQ(lib.indexJson()["collections"].size(), 3u) << "the index names them again";
    ASSERT_EQ(logged.size(), 2u);
    // Positions in the message count from zero: collections[1] is the entry with the number 12 as
    // identifier, collections[2] the bare string “Late”. That string is no entry, so its text is
    // not used as a name for C.
    EXPECT_NE(
        logged[0].find("read without collections[1], collections[2]; kept aside as index.json.unreadable-"),
        std::string::npos)
        << logged[0];
    EXPECT_NE(logged[1].find(idB.uuidString() + " “Rehearsal”"), std::string::npos) << logged[1];
    EXPECT_NE(logged[1].find(idC.uuidString()), std::string::npos) << logged[1];

    // Listed once: after a run that ended normally, the next opening finds nothing missing and says
    // nothing.
    EXPECT_TRUE(store.flush());
    logged.clear();
    setLogCaptureForTesting([&](const LogRecord& r) {
        if (r.category == "DocumentStore") logged.emplace_back(r.message);
    });
    EXPECT_EQ(names(lib.open()), (std::vector<std::string>{"Show", "Rehearsal", "Recovered"}));
    setLogCaptureForTesting({});
    EXPECT_TRUE(logged.empty());
}

TEST(Library, ADocumentOpenedFromItsBackupIsKeptAsideAndTheBackupSurvivesTheNextSave) {
    Library lib;
    {
        DocumentStore store = lib.open();
        ASSERT_TRUE(store.insert("Show", doc(1), idA));
    }
    const auto file = lib.documents() / (idA.uuidString() + ".json");
    // The backup is put there by hand to hold a known version, and the document itself is then cut
    // off in the middle of its JSON. Opening has to fall through to the backup and set the cut-off
    // bytes aside.
    writeFile(AtomicFile::backupURL(file), encoded(doc(1)));
    writeFile(file, "{\"v\": ");
    DocumentStore store = lib.open();
    auto read = store.loadDecoded(idA, [](const Json& v) { return std::optional<Json>(v); });
    EXPECT_EQ(read, doc(1));
    auto damage = store.takeDamage();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_TRUE(damage[0].previousVersionOpened);
    EXPECT_EQ(damage[0].name, "Show");
    ASSERT_EQ(damage[0].keptAs.size(), 1u);
    EXPECT_EQ(readFile(damage[0].keptAs[0]), "{\"v\": ");
    // takeDamage() empties the list as it returns it, so a second call shows whether the same
    // damage would be told twice.
    EXPECT_TRUE(store.takeDamage().empty()) << "handed out once";

    ASSERT_TRUE(store.save(doc(2), idA));
    // A save normally turns the file it replaces into the backup. After a recovery that must not
    // put the damaged bytes over doc(1), the last good version, nor touch the copy that was set
    // aside.
    EXPECT_EQ(readFile(AtomicFile::backupURL(file)), encoded(doc(1)));
    EXPECT_EQ(readFile(damage[0].keptAs[0]), "{\"v\": ");
    EXPECT_EQ(store.loadDecoded(idA, [](const Json& v) { return std::optional<Json>(v); }), doc(2));
    EXPECT_TRUE(store.takeDamage().empty());
}

std::optional<Json> loadJson(DocumentStore& store, const Uuid& id) {
    // This decoder accepts any JSON, so an empty result means that nothing could be read, not that
    // the content was refused.
    return store.loadDecoded(id, [](const Json& v) { return std::optional<Json>(v); });
}

fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at a link itself instead of following it, so a link is told apart from
    // the file it points to. With the error code a missing path gives a type as well instead of
    // throwing.
    return fs::symlink_status(path, ec).type();
}

// Runs each kind of non-file through four places. Opening such a thing like a normal file can
// block or fail in odd ways, so the read runs under a guard against waiting. Whatever stood there
// must be moved aside unchanged and reported once, and a regular file must stand in its place by
// the next opening.
TEST(Library, WhatIsNoFileWhereADocumentOrTheIndexShouldBeIsKeptAsideToldOnceAndNeverWaitedOn) {
    enum class Where { indexWithBackup, indexAlone, documentWithBackup, documentAlone };
    constexpr std::pair<Where, const char*> places[] = {
        {Where::indexWithBackup, "the index, with a backup"},
        {Where::indexAlone, "the index, alone"},
        {Where::documentWithBackup, "a document, with a backup"},
        {Where::documentAlone, "a document, alone"}};
    for (testing::NotAFile kind : testing::allNotAFiles)
        for (const auto& [where, place] : places) {
            SCOPED_TRACE(fmt::format("{} as {}", testing::toString(kind), place));
            Library lib;
            {
                DocumentStore store = lib.open();
                ASSERT_TRUE(store.insert("Show", doc(1), idA));
                ASSERT_TRUE(store.insert("Rehearsal", doc(2), idB));
                ASSERT_TRUE(store.save(doc(3), idA));     // the backup holds doc(1)
                ASSERT_TRUE(store.rename(idA, "Friday")); // the index's backup names "Show"
            }
            const bool index = where == Where::indexWithBackup || where == Where::indexAlone;
            const fs::path spoiled = index ? lib.index() : lib.documents() / (idA.uuidString() + ".json");
            // The setup above has left a backup of both the index and A, so the two “alone” cases
            // have to remove it to leave nothing to fall back on.
            if (where == Where::indexAlone || where == Where::documentAlone)
                fs::remove(AtomicFile::backupURL(spoiled));
            testing::makeNotAFile(spoiled, kind);
            const fs::file_type type = typeOf(spoiled);

            // Held in an optional so that the store can be built inside the guarded call, and
            // still be questioned after it and destroyed before the next opening.
            std::optional<DocumentStore> store;
            std::optional<Json> read;
            bool free = false;
            ASSERT_TRUE(testing::returnsWithoutWaiting(
                [&] {
                    store.emplace(lib.open());
                    read = loadJson(*store, idA);
                    // Asked only when neither the document nor a backup could be read. It moves
                    // the unreadable thing aside and answers whether the place is free, which is
                    // what later allows a save under the same identifier.
                    if (!read) free = store->keepUnreadable(idA);
                },
                {spoiled}));
            auto damage = store->takeDamage();
            ASSERT_EQ(damage.size(), 1u);
            ASSERT_EQ(damage[0].keptAs.size(), 1u);
            EXPECT_TRUE(damage[0].notMoved.empty());
            EXPECT_EQ(typeOf(damage[0].keptAs[0]), type) << "kept aside as it was";
            EXPECT_EQ(damage[0].kind, index ? DocumentDamage::Kind::index : DocumentDamage::Kind::document);
            switch (where) {
            case Where::indexWithBackup:
                EXPECT_TRUE(damage[0].previousVersionOpened);
                // The last rename is lost: the index's backup is one write older and still says
                // “Show” instead of “Friday”. The documents were not touched, so A reads as its
                // latest version, doc(3).
                EXPECT_EQ(names(*store), (std::vector<std::string>{"Show", "Rehearsal"}));
                EXPECT_EQ(read, doc(3));
                break;
            case Where::indexAlone:
                EXPECT_TRUE(damage[0].nothingRead);
                // Without index and backup the list comes from the folder alone, and the documents
                // here carry no names to take over.
                EXPECT_EQ(names(*store), (std::vector<std::string>{"Recovered", "Recovered 2"}));
                break;
            case Where::documentWithBackup:
                EXPECT_TRUE(damage[0].previousVersionOpened);
                EXPECT_EQ(read, doc(1));
                EXPECT_EQ(readFile(spoiled), encoded(doc(1))) << "what was read took its place";
                break;
            case Where::documentAlone:
                EXPECT_TRUE(damage[0].nothingRead);
                EXPECT_FALSE(read);
                EXPECT_TRUE(free);
                EXPECT_TRUE(store->save(doc(4), idA)) << "what opens in its place may be saved";
                break;
            }

            // After a run that ended normally, the next opening finds a regular file there and nothing
            // to tell.
            EXPECT_TRUE(store->flush());
            // The first store is gone before the second opens, so the second can rely only on what
            // is on disk.
            store.reset();
            DocumentStore again = lib.open();
            EXPECT_EQ(typeOf(spoiled), fs::file_type::regular);
            EXPECT_TRUE(loadJson(again, idA));
            EXPECT_TRUE(again.takeDamage().empty());
        }
}

TEST(Library, AnIndexThatReadsInPartOrOnlyFromItsBackupKeepsItsNamesAndItsBytesAndSaysSoOnce) {
    const std::string a = idA.uuidString(), b = idB.uuidString();
    // The first name is passed as raw JSON, not as text: 5 gives a number and a quoted word gives
    // a string. The second argument is appended after the two fixed entries, so it has to bring
    // its own leading comma.
    auto index = [&](std::string first, std::string more = "") {
        return fmt::format(R"({{"activeID": "{}", "collections": [{{"id": "{}", "name": {}}}, )"
                           R"({{"id": "{}", "name": "Rehearsal"}}{}]}})",
                           a, a, first, b, more);
    };
    struct Case {
        const char* name;
        std::string index;
        std::string backup;
        std::vector<std::string> names;
        std::vector<std::string> lost;
        bool previousVersionOpened;
    };
    // Two kinds of damage: in the first three cases the index parses and only single values are
    // lost, so previousVersionOpened stays false. In the last two nothing parses and the backup
    // stands in for the whole list, so lost is empty. Cutting at 50 ends the text right after the
    // active identifier: 14 characters lead up to it and it has 36, so its closing quote is
    // missing.
    const Case cases[] = {
        {"a name of the wrong type, the name in the backup",
         index("5"),
         index(R"("MyShow")"),
         {"MyShow", "Rehearsal"},
         {"the name “MyShow”, found in the list’s previous version"},
         false},
        {"a name of the wrong type and no backup",
         index("5"),
         "",
         {"Untitled", "Rehearsal"},
         {"the name of an entry, now “Untitled”"},
         false},
        {"one identifier twice",
         index(R"("Show")", fmt::format(R"(, {{"id": "{}", "name": "Copy"}})", a)),
         "",
         {"Show", "Rehearsal"},
         {"a second entry for “Show”"},
         false},
        {"cut short, the backup opens",
         index(R"("Show")").substr(0, 50),
         index(R"("Show")"),
         {"Show", "Rehearsal"},
         {},
         true},
        {"empty, the backup opens", "", index(R"("Show")"), {"Show", "Rehearsal"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        lib.writeDocument(idA, R"({"v": 1})");
        lib.writeDocument(idB, R"({"v": 2})");
        writeFile(lib.index(), c.index);
        if (!c.backup.empty()) writeFile(AtomicFile::backupURL(lib.index()), c.backup);
        std::vector<std::string> logged;
        setLogCaptureForTesting([&](const LogRecord& r) {
            if (r.category == "DocumentStore") logged.emplace_back(r.message);
        });
        DocumentStore store = lib.open();
        setLogCaptureForTesting({});
        EXPECT_EQ(names(store), c.names);
        EXPECT_EQ(store.activeID(), idA);
        auto damage = store.takeDamage();
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0].lost, c.lost);
        EXPECT_EQ(damage[0].previousVersionOpened, c.previousVersionOpened);
        ASSERT_EQ(keptAside(lib.index()).size(), 1u);
        EXPECT_EQ(readFile(keptAside(lib.index())[0]), c.index) << "kept byte for byte";
        ASSERT_EQ(logged.size(), 1u) << "logged once";
        // Two entries in each case, also where one identifier came twice: the second entry is
        // dropped and not listed under a new identifier.
        EXPECT_EQ(lib.indexJson()["collections"].size(), 2u) << "what was read is written in its place";

        EXPECT_TRUE(store.flush()); // the run ends normally
        DocumentStore again = lib.open();
        EXPECT_EQ(names(again), c.names);
        EXPECT_TRUE(again.takeDamage().empty()) << "told once";
    }
}

TEST(Library, AnEmptyIndexOfAnEmptyFolderStaysEmpty) {
    Library lib;
    writeFile(lib.index(), "{}");
    DocumentStore store = lib.open();
    EXPECT_TRUE(store.entries().empty());
    // With no documents beside it there is nothing to rebuild, so an index that lists nothing is
    // left byte for byte as it was.
    EXPECT_EQ(readFile(lib.index()), "{}");
}

TEST(Library, ARebuiltEntryTakesTheNameItsDocumentCarries) {
    Library lib;
    const auto folder = lib.dir / "profiles";
    writeFile(folder / (idA.uuidString() + ".json"), R"({"name": "Evening"})");
    writeFile(folder / (idB.uuidString() + ".json"), R"({"name": 3})");
    // Ten seconds ahead of now puts B after A, however quickly the two files were written one
    // after the other.
    setModifiedSeconds(folder / (idB.uuidString() + ".json"), Date::now().unixTime() + 10);
    auto nameOf = [](const Json& d) -> std::optional<std::string> {
        const Json* name = json::member(d, "name");
        // A name of another type counts as no name. B carries the number 3 and therefore ends up
        // as “Recovered”, not “3”.
        return name ? json::asString(*name) : std::nullopt;
    };
    DocumentStore store(DocumentStore::Options{.root = lib.dir.path(),
                                               .listKey = "profiles",
                                               .fallbackName = "Profile",
                                               .nameOf = nameOf,
                                               .ops = &lib.ops,
                                               .now = [&] { return lib.clock; }});
    EXPECT_EQ(names(store), (std::vector<std::string>{"Evening", "Recovered"}));
}

TEST(Library, ReadsADamagedIndexLeniently) {
    Library lib;
    lib.writeDocument(idC, R"({"v": 3})");
    // Date and utimes may count from different starting points, so the date is converted to Unix
    // seconds before it is set.
    setModifiedSeconds(lib.documents() / (idC.uuidString() + ".json"), Date{5000}.unixTime());
    // Each oddity has its own outcome: the entry without an identifier is skipped, the second A
    // loses to the first, and B without a name becomes “Untitled” with date 0. The list under
    // “profiles” is ignored because this store reads “collections”. The active identifier is
    // random and matches no entry, so the first entry becomes active.
    writeFile(lib.index(), fmt::format(R"({{"version": "x", "activeID": "{}",
        "profiles": [{{"id": "{}", "name": "Other"}}],
        "collections": [
            {{"id": "{}", "name": "A", "modified": 10}},
            {{"name": "no id"}},
            {{"id": "{}", "name": "A again"}},
            {{"id": "{}"}},
            {{"id": "{}", "name": "C", "modified": 10}}]}})",
                                       Uuid::random().uuidString(), idB.uuidString(), idA.uuidString(),
                                       idA.uuidString(), idB.uuidString(), idC.uuidString()));
    DocumentStore store = lib.open();
    ASSERT_EQ(store.entries().size(), 3u);
    EXPECT_EQ(store.entries()[0], (LibraryEntry{idA, "A", Date{10}}));
    EXPECT_EQ(store.entries()[1], (LibraryEntry{idB, "Untitled", Date{0}}));
    EXPECT_EQ(store.entries()[2].modified, Date{5000}); // its document is newer than the index says
    EXPECT_EQ(store.activeID(), idA);
    EXPECT_FALSE(store.indexDirty());
    // A listed entry without a document stays listed and loads as nothing.
    EXPECT_EQ(store.load(idA), std::nullopt);
}

TEST(Library, FallsBackToTheIndexBackupAfterAnInterruptedIndexWrite) {
    Library lib;
    {
        DocumentStore store = lib.open();
        ASSERT_TRUE(store.insert("One", doc(1), idA));
        ASSERT_TRUE(store.insert("Two", doc(2), idB));
        // The write fails at its last step, after the current index has become the backup. That is
        // why the backup read below names both entries; after the second insert alone it would
        // still have been the version with only “One”.
        lib.ops.failing = "rename";
        EXPECT_FALSE(store.setActive(idB));
        EXPECT_EQ(store.activeID(), idA); // restored
        lib.ops.failing.clear();
    }
    // Damaged after the fact by something that replaced the file (writing into it in place would
    // damage the backup too: the two share their contents until the next write).
    fs::remove(lib.index());
    writeFile(lib.index(), "{\"collections\": [tru");
    DocumentStore reopened = lib.open();
    EXPECT_EQ(names(reopened), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(reopened.activeID(), idA);
}

TEST(Library, SavesOnlyChangedBytesAndFlushesTheIndexOnce) {
    Library lib;
    DocumentStore store = lib.open();
    ASSERT_TRUE(store.insert("Main", doc(1), idA));
    // A rename ends each atomic write, so counting renames counts the files really written. Tests
    // compare with this starting value because the insert itself writes as well.
    const int renamesAfterInsert = lib.ops.renames;
    ASSERT_TRUE(store.save(doc(1), idA)); // the bytes of the insert
    EXPECT_EQ(lib.ops.renames, renamesAfterInsert);
    EXPECT_FALSE(store.indexDirty());

    lib.clock = Date{2000};
    ASSERT_TRUE(store.save(doc(2), idA));
    ASSERT_TRUE(store.save(doc(2), idA));
    EXPECT_EQ(lib.ops.renames, renamesAfterInsert + 1);
    EXPECT_EQ(store.entries()[0].modified, Date{2000});
    EXPECT_TRUE(store.indexDirty());
    // A save writes the document at once but leaves the new date only in memory: the entry says
    // 2000 while the index on disk still says 1000. flush() writes the index later, and a second
    // flush() finds nothing to do.
    EXPECT_EQ(lib.indexJson()["collections"][0]["modified"], 1000);

    ASSERT_TRUE(store.flush());
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(lib.ops.renames, renamesAfterInsert + 2);
    EXPECT_EQ(lib.indexJson()["collections"][0]["modified"], 2000);
    EXPECT_EQ(readFile(AtomicFile::backupURL(store.documentURL(idA))), encoded(doc(1)));
}

TEST(Library, AFailedSaveChangesNothingAndIsRetried) {
    Library lib;
    DocumentStore store = lib.open();
    ASSERT_TRUE(store.insert("Main", doc(1), idA));
    lib.ops.failing = "fsync";
    auto failed = store.save(doc(2), idA);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "fsync failed: Input/output error");
    EXPECT_FALSE(store.indexDirty());
    // The failed bytes must not count as the saved state. If they did, the retry below would look
    // unchanged and be skipped, and doc(2) would not reach the disk.
    EXPECT_EQ(store.load(idA), doc(1));
    lib.ops.failing.clear();
    ASSERT_TRUE(store.save(doc(2), idA));
    EXPECT_EQ(store.load(idA), doc(2));
}

TEST(Library, NeverOverwritesADocumentItCouldNotRead) {
    Library lib;
    lib.writeDocument(idA, R"({"v": 1})");
    lib.writeDocument(idB, "garbage");
    {
        DocumentStore store = lib.open(); // rebuilds: only A is readable
        ASSERT_TRUE(store.insert("B", doc(0), idC));
    }
    // An index that lists a document which cannot be read.
    writeFile(lib.index(), fmt::format(R"({{"collections": [{{"id": "{}"}}, {{"id": "{}"}}]}})",
                                       idA.uuidString(), idB.uuidString()));
    DocumentStore store = lib.open();
    EXPECT_EQ(store.load(idB), std::nullopt);
    // A save is accepted only for a document this store has loaded or inserted itself. B failed to
    // load, so its bytes on disk stay as they are instead of being replaced by something that
    // knows nothing of them.
    auto refused = store.save(doc(9), idB);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The file could not be read.");
    EXPECT_EQ(readFile(store.documentURL(idB)), "garbage");
    // Nor one it never read: the caller may hold another entry's document.
    EXPECT_FALSE(store.save(doc(9), idA));
    // The same call that was refused just above passes once A has been loaded, so it is the load
    // that gives the permission.
    ASSERT_TRUE(store.load(idA));
    EXPECT_TRUE(store.save(doc(9), idA));
}

TEST(Library, InsertNamesUniquelyAndActivatesOnlyTheFirst) {
    Library lib;
    DocumentStore store = lib.open();
    ASSERT_TRUE(store.insert("main", doc(1), idA));
    ASSERT_TRUE(store.insert("Main", doc(2), idB));
    // White space alone counts as no name, so this one and the empty one both take the fallback
    // name, and the second of them gets a number.
    ASSERT_TRUE(store.insert("  \n ", doc(3), idC));
    ASSERT_TRUE(store.insert("", doc(4), Uuid::random()));
    // Names are compared without regard to case but keep the spelling asked for: “Main” collides
    // with “main” and becomes “Main 2”.
    EXPECT_EQ(names(store),
              (std::vector<std::string>{"main", "Main 2", "Scene Collection", "Scene Collection 2"}));
    EXPECT_EQ(store.activeID(), idA);
    Json index = lib.indexJson();
    EXPECT_EQ(index["version"], 1);
    EXPECT_EQ(index.size(), 3u);
}

TEST(Library, NamingRule) {
    struct Case {
        const char* wished;
        std::vector<std::string> inUse;
        const char* expected;
    };
    // A trailing whole number is taken off a colliding name and counting starts again at 2, so
    // “Take 3” becomes “Take 2” if that is free. Signed numbers come off too. “2.0” is no whole
    // number, twenty digits do not fit an integer, and “7” has no word before it, so those keep
    // their text and gain a number. Case is folded beyond ASCII, as “Ärger” shows.
    const Case cases[] = {
        {"Take 3", {"take 3"}, "Take 2"},
        {"Take 3", {"take 3", "Take 2"}, "Take 4"},
        {"Version 2.0", {"Version 2.0"}, "Version 2.0 2"},
        {"7", {"7"}, "7 2"},
        {"Show -1", {"Show -1"}, "Show 2"},
        {"Show +5", {"Show +5"}, "Show 2"},
        {"Show 99999999999999999999", {"Show 99999999999999999999"}, "Show 99999999999999999999 2"},
        {" 3", {"3"}, "3 2"},
        {"  Main  ", {}, "Main"},
        {"", {"Scene Collection"}, "Scene Collection 2"},
        {"Ärger", {"äRGER"}, "Ärger 2"},
        {"Main", {"Main", "MAIN 2", "main 3"}, "Main 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryNaming::unique(c.wished, c.inUse, "Scene Collection"), c.expected) << c.wished;
}

TEST(Library, RenameWritesOnlyARealChange) {
    Library lib;
    DocumentStore store = lib.open();
    ASSERT_TRUE(store.insert("Main", doc(1), idA));
    ASSERT_TRUE(store.insert("Other", doc(2), idB));
    const int renames = lib.ops.renames;
    ASSERT_TRUE(store.rename(idA, "Main"));
    // The wish is trimmed before it is compared, so spaces around the current name make no change
    // and no write.
    ASSERT_TRUE(store.rename(idA, "  Main "));
    EXPECT_EQ(lib.ops.renames, renames);
    // A change of case alone is a real change. The entry's own name must not count as in use here,
    // or the result would be “main 2”.
    ASSERT_TRUE(store.rename(idA, "main"));
    EXPECT_EQ(lib.indexJson()["collections"][0]["name"], "main");
    ASSERT_TRUE(store.rename(idB, "MAIN"));
    EXPECT_EQ(names(store), (std::vector<std::string>{"main", "MAIN 2"}));
    EXPECT_EQ(store.rename(Uuid::random(), "x").error().kind, LibraryError::Kind::notFound);
}

TEST(Library, DeleteMovesTheActiveEntryToItsSuccessor) {
    struct Case {
        Uuid active;
        Uuid deleted;
        Uuid expected;
    };
    // The next entry takes over when the active one goes: B is followed by C. C is the last and
    // has no next one, so B before it is chosen. Deleting an entry that is not active leaves the
    // choice alone.
    const Case cases[] = {{idB, idB, idC}, {idC, idC, idB}, {idA, idB, idA}};
    for (const Case& c : cases) {
        Library lib;
        DocumentStore store = lib.open();
        for (const Uuid& id : {idA, idB, idC})
            ASSERT_TRUE(store.insert("x", doc(1), id));
        ASSERT_TRUE(store.setActive(c.active));
        ASSERT_TRUE(store.remove(c.deleted));
        EXPECT_EQ(store.activeID(), c.expected);
        EXPECT_FALSE(AtomicFile::exists(store.documentURL(c.deleted)));
        // The identifier was known to the store a moment ago, yet a late save must not bring the
        // deleted document back.
        EXPECT_EQ(store.save(doc(2), c.deleted).error().kind, LibraryError::Kind::notFound);
    }
}

TEST(Library, TheLastEntryCannotBeDeleted) {
    Library lib;
    DocumentStore store = lib.open();
    ASSERT_TRUE(store.insert("Only", doc(1), idA));
    // Refusing here keeps a library that has entries from becoming empty, so there is still an
    // entry to be active after a delete.
    auto refused = store.remove(idA);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The last one can't be deleted. Create another first.");
}

TEST(Library, AFailedIndexWriteRollsEveryChangeBack) {
    Library lib;
    DocumentStore store = lib.open();
    ASSERT_TRUE(store.insert("A", doc(1), idA));
    ASSERT_TRUE(store.insert("B", doc(2), idB));
    const std::vector<LibraryEntry> before = store.entries();

    lib.ops.failing = "rename";
    // One rename is let through before the failures start. An insert writes the document first and
    // the index second, so this hits the moment between them, and the new document has to be
    // removed again.
    lib.ops.skip = 1; // the document itself is written, the index is not
    EXPECT_FALSE(store.insert("C", doc(3), idC));
    EXPECT_FALSE(AtomicFile::exists(store.documentURL(idC)));

    lib.ops.skip = 0;
    EXPECT_FALSE(store.rename(idA, "Renamed"));
    EXPECT_FALSE(store.setActive(idB));
    EXPECT_FALSE(store.remove(idA));
    // The document of A must survive the failed removal, since the restored entry still refers to
    // it.
    EXPECT_TRUE(fs::exists(store.documentURL(idA)));
    EXPECT_EQ(store.entries(), before);
    EXPECT_EQ(store.activeID(), idA);

    lib.ops.failing.clear();
    // Comparing with a fresh store shows that the index on disk was rolled back too, or not
    // touched, and not only the list in memory.
    DocumentStore reopened = lib.open();
    EXPECT_EQ(names(reopened), names(store));
    EXPECT_EQ(reopened.activeID(), idA);
}

} // namespace
} // namespace divezuz
