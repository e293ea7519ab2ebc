// What a scripted run makes of its scenario before anything starts: the actions it accepts, the
// collection it runs on, and the messages of a scenario it refuses.
#include "app/headless/HeadlessStudio.h"
#include "app/headless/ModelScenarioTarget.h"
#include "app/model/tests/ModelTestSupport.h"

#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <sys/stat.h>

using namespace divezuz;
using namespace divezuz::testing;

// Feeds scenario text and hand-made results to the headless run's entry points and pins what comes
// back, much of it word for word. Action strings go through ScriptedAction::parse and files
// through HeadlessStudio::loadScenario; decoded scenarios then go to collection, keysLeftAlone and
// verdict. Later tests go live through a ModelScenarioTarget on a started ModelFixture, and the
// last one runs a whole studio on its own queue and reads its log back. The larger tests are
// tables walked by one loop, where an unset action or an empty or null message picks the branch
// that is checked. Rewording a message in the tested code means changing its row here too.
TEST(HeadlessStudio, ScriptedActions) {
    // A row sets either action or refusal. The loop branches on action alone, so a row that
    // expects a refusal must leave action as nullopt.
    struct Row {
        const char* text;
        // An action with no HotkeyKind is addScene: its name is that of the scene to make, not of
        // something that exists already.
        std::optional<ScriptedAction> action;
        const char* refusal;
    };
    // Spaces around the verb and the name are dropped, so "  switchScene   Main " gives
    // switchScene and "Main", while the space inside "Test signal" stays. Verbs are
    // case-sensitive, which makes "SwitchScene" unknown. A missing name is an error for
    // switchScene and a surplus one is an error for toggleRecording. A bare "toggleStream" is
    // refused as not scriptable.
    const Row rows[] = {
        {"addScene Black screen", ScriptedAction{std::nullopt, "Black screen"}, nullptr},
        {"  switchScene   Main ", ScriptedAction{HotkeyKind::switchScene, "Main"}, nullptr},
        {"toggleMute Test signal", ScriptedAction{HotkeyKind::toggleMute, "Test signal"}, nullptr},
        {"hideLayer Main ▸ Title", ScriptedAction{HotkeyKind::hideLayer, "Main ▸ Title"}, nullptr},
        {"toggleStudioMode", ScriptedAction{HotkeyKind::toggleStudioMode, ""}, nullptr},
        {"saveReplay", ScriptedAction{HotkeyKind::saveReplay, ""}, nullptr},
        {"addScene", std::nullopt, "“addScene” needs the new scene’s name"},
        {"fly Main", std::nullopt, "unknown action “fly”"},
        {"", std::nullopt, "unknown action “”"},
        {"SwitchScene Main", std::nullopt, "unknown action “SwitchScene”"},
        {"pushToTalk Mic", std::nullopt, "“pushToTalk” acts while a key is held, which a script cannot do"},
        {"pushToMute Mic", std::nullopt, "“pushToMute” acts while a key is held, which a script cannot do"},
        {"startStream", std::nullopt,
         "“startStream” is not scriptable: the scenario itself goes live and ends"},
        {"stopStream", std::nullopt,
         "“stopStream” is not scriptable: the scenario itself goes live and ends"},
        {"toggleStream", std::nullopt,
         "“toggleStream” is not scriptable: the scenario itself goes live and ends"},
        {"switchScene", std::nullopt, "“switchScene” needs the name of what it acts on"},
        {"toggleRecording now", std::nullopt, "“toggleRecording” takes no name"},
    };
    for (const auto& row : rows) {
        auto parsed = ScriptedAction::parse(row.text);
        if (row.action) {
            // ASSERT rather than EXPECT, because the next line dereferences parsed. The streamed
            // error is evaluated only when the check fails, which is when there is an error to
            // read.
            ASSERT_TRUE(parsed) << row.text << ": " << parsed.error();
            EXPECT_EQ(*parsed, *row.action) << row.text;
        } else {
            ASSERT_FALSE(parsed) << row.text;
            // The whole text is compared here, whereas the tests that load files look for a part
            // of the message.
            EXPECT_EQ(parsed.error(), row.refusal);
        }
    }
}

// Each damaged file is loaded under its own name, and the error has to start with the path exactly
// as it was passed in. What follows is the place inside the document. The good file at the end
// shows that the loader isn't simply refusing everything in this folder.
TEST(HeadlessStudio, DamagedScenariosNameTheFileAndThePath) {
    TempDir dir("divezuz-headless-damaged");
    struct Row {
        const char* file;
        const char* text;
        const char* message; ///< after "<path>: "
    };
    // The null message of the syntax error leaves the parser's own wording unchecked, so just the
    // path prefix counts there. Indexes in a place start at 0: in bad-action.json the first action
    // is good and the second is not, which gives actions[1].do.
    const Row rows[] = {
        {"syntax.json", R"({"duration": 5, "destinations": [})", nullptr},
        {"no-duration.json", R"({"destinations": []})", "duration: missing"},
        {"bad-action.json",
         R"({"duration": 5, "destinations": [], "actions": [{"at": 1, "do": "addScene B"}, {"at": 2, "do": "fly"}]})",
         "actions[1].do: unknown action “fly”"},
        {"held-action.json",
         R"({"duration": 5, "destinations": [], "actions": [{"at": 1, "do": "pushToTalk Mic"}]})",
         "actions[0].do: “pushToTalk” acts while a key is held"},
    };
    for (const auto& row : rows) {
        auto path = dir / row.file;
        writeFile(path, row.text);
        auto loaded = HeadlessStudio::loadScenario(path);
        ASSERT_FALSE(loaded) << row.file;
        EXPECT_TRUE(loaded.error().starts_with(path.string() + ": ")) << loaded.error();
        if (row.message) {
            EXPECT_NE(loaded.error().find(row.message), std::string::npos) << loaded.error();
        }
    }
    // This is well-formed JSON, but an array, so it gets past the parser and has to be refused as
    // a collection.
    writeFile(dir / "not-a-collection.json", "[1, 2]");
    // Each pair holds the keys added to a minimal scenario and a piece of the message they must
    // cause. The third pair names show.json, which this test doesn't create, and still expects the
    // conflict between collection and filterBenchmark to be what is reported.
    const std::string collectionRows[][2] = {
        {R"("collection": "not-a-collection.json")", "collection: not-a-collection.json: "},
        {R"("collection": "no-such-collection.json")", "collection: no-such-collection.json can’t be read"},
        {R"("collection": "show.json", "filterBenchmark": true)", "keep one of them"},
    };
    {
        // The scenario's paths are taken from the current folder, as the run takes them.
        const auto before = std::filesystem::current_path();
        // The current folder belongs to the whole process, so the old one is kept in before and
        // put back after the loop. Without this change the bare file names in the rows would be
        // looked up wherever the tests were started, and not-a-collection.json would be reported
        // as unreadable instead of malformed.
        std::filesystem::current_path(dir.path());
        for (const auto& [keys, message] : collectionRows) {
            // The first part ends in a comma and the keys complete the object, so the first row
            // becomes {"duration": 5, "destinations": [], "collection": "not-a-collection.json"}.
            // The same file is overwritten for each row.
            writeFile(dir / "collection.json", R"({"duration": 5, "destinations": [], )" + keys + "}");
            auto loaded = HeadlessStudio::loadScenario(dir / "collection.json");
            ASSERT_FALSE(loaded) << keys;
            EXPECT_NE(loaded.error().find(message), std::string::npos) << loaded.error();
        }
        std::filesystem::current_path(before);
    }

    // Here just the file's name has to appear in the message; the rest is left open.
    auto missing = HeadlessStudio::loadScenario(dir / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.json"), std::string::npos);

    writeFile(dir / "fine.json",
              R"({"duration": 5, "destinations": [], "actions": [{"at": 1, "do": "addScene B"}]})");
    EXPECT_TRUE(HeadlessStudio::loadScenario(dir / "fine.json"));
}

// collection() has three outcomes here: nothing when the scenario asks for no change, the current
// collection with switches set on its test pattern, and a benchmark collection that takes the
// current one's place.
TEST(HeadlessStudio, CollectionFromTheScenariosSwitches) {
    const auto current = SceneCollection::testSignal(false);
    // The decoded result is dereferenced without a check, so this helper is for texts that are
    // known to decode.
    auto scenario = [](std::string text) { return *decodeScenario(Json::parse(text)); };
    // Returns a copy of the first test pattern, or a default descriptor when the collection holds
    // none.
    auto testPattern = [](const SceneCollection& c) {
        for (const auto& s : c.sources)
            if (s.kind == SourceKind::testPattern) return s;
        return SourceDescriptor{};
    };

    // An empty result means "keep the current collection"; callers must test for it before
    // dereferencing.
    EXPECT_FALSE(HeadlessStudio::collection(scenario(R"({"duration": 1, "destinations": []})"), current));

    auto synced = HeadlessStudio::collection(
        scenario(R"({"duration": 1, "destinations": [], "avSync": true, "stress": true})"), current);
    ASSERT_TRUE(synced);
    // The switches are set on the source that is already there. An equal count shows that no
    // second test pattern was added to carry them.
    EXPECT_EQ(synced->sources.size(), current.sources.size());
    EXPECT_EQ(testPattern(*synced).avSync, true);
    EXPECT_EQ(testPattern(*synced).stress, true);
    EXPECT_EQ(synced->scenes, current.scenes) << "the rest stays as it was";

    auto benchmark = HeadlessStudio::collection(
        scenario(R"({"duration": 1, "destinations": [], "filterBenchmark": true, "avSync": true})"), current);
    ASSERT_TRUE(benchmark);
    // This has to be an ASSERT, since sources[5] below would be out of range in a shorter list.
    ASSERT_EQ(benchmark->sources.size(), 6u);
    EXPECT_EQ(benchmark->sources[5].name, "Ticker");
    // The filters are optional. A source without any counts as 0 and fails the comparison under
    // its own name, instead of an empty optional being dereferenced.
    for (const auto& source : benchmark->sources)
        EXPECT_EQ(source.filters.value_or(std::vector<FilterSpec>{}).size(), 3u) << source.name;
    // avSync is applied to the benchmark's test pattern as well, so the two keys combine. stress
    // was not asked for, and both an unset value and false are accepted for it.
    EXPECT_EQ(testPattern(*benchmark).avSync, true);
    EXPECT_FALSE(testPattern(*benchmark).stress.value_or(false));
}

// The collection makes a full trip: written as a document, named by a scenario file, read by
// loadScenario, and returned by collection() in place of the one passed in.
TEST(HeadlessStudio, CollectionDocumentNamedByTheScenario) {
    TempDir dir("divezuz-headless-collection");
    auto show = SceneCollection::testSignal(false);
    // The extra text source tells the document's collection from the plain test signal passed to
    // collection() below. It is added last, so back() finds it again if the trip keeps the order
    // of the sources.
    show.sources.emplace_back(Uuid::random(), "Date", SourceKind::text, std::nullopt, std::nullopt,
                              TextStyle("Thursday", 48, "#FFFFFF"));
    writeFile(dir / "show.json", *writeSceneCollection(show));
    writeFile(dir / "run.json", R"({"duration": 5, "destinations": [], "stress": true, "collection": ")" +
                                    (dir / "show.json").string() + R"("})");
    auto scenario = HeadlessStudio::loadScenario(dir / "run.json");
    ASSERT_TRUE(scenario) << scenario.error();
    auto shown = HeadlessStudio::collection(*scenario, SceneCollection::testSignal(true));
    ASSERT_TRUE(shown);
    // The size is asserted first because back() on an empty list is undefined.
    ASSERT_EQ(shown->sources.size(), show.sources.size());
    EXPECT_EQ(shown->sources.back().text, show.sources.back().text);
    EXPECT_EQ(shown->scenes, show.scenes);
    for (const auto& source : shown->sources) {
        if (source.kind == SourceKind::testPattern) {
            EXPECT_EQ(source.stress, true) << "the switches still reach its test patterns";
        }
    }
}

// Each row breaks one rule of an otherwise valid scenario and expects the place and the value in
// the message. The rows are followed by files that must not be read at all, and then by a scenario
// that sits exactly on the limits.
TEST(HeadlessStudio, ScenariosOutsideTheStudiosBoundsAreRefused) {
    TempDir dir("divezuz-headless-bounds");
    // The ids run from d0 to d1999, so the list can't be refused for a repeated id. At about 85
    // bytes an entry it comes to roughly 170 KB, well below the 1024 KiB limit on the file, which
    // leaves the number of destinations as the reason.
    std::string many = R"({"duration": 5, "destinations": [)";
    // The comma goes in front of each entry except the first, where i is 0; JSON allows none after
    // the last.
    for (int i = 0; i < 2000; ++i)
        many += std::string(i ? "," : "") + R"({"id": "d)" + std::to_string(i) +
                R"(", "platform": "custom", "server": "rtmp://127.0.0.1/live", "key": "k"})";
    many += "]}";
    struct Row {
        const char* name;
        // A std::string and not a const char*, because one row takes the text built in many.
        std::string text;
        const char* message;
    };
    const Row rows[] = {
        {"far action",
         R"({"duration": 5, "destinations": [], "actions": [{"at": 1e300, "do": "addScene B"}]})",
         "actions[0].at: 1e+300 s is outside the run (0 to 5 s)"},
        {"early action",
         R"({"duration": 5, "destinations": [], "actions": [{"at": -1, "do": "addScene B"}]})",
         "actions[0].at: -1 s is outside the run (0 to 5 s)"},
        {"late action",
         R"({"duration": 5, "destinations": [], "actions": [{"at": 5.5, "do": "addScene B"}]})",
         "actions[0].at: 5.5 s is outside the run"},
        {"endless run", R"({"duration": 1e300, "destinations": []})", "duration: 1e+300 is not a time"},
        {"far impairment",
         R"({"duration": 5, "destinations": [], "impairments": [{"at": 1e20, "port": 1, "cmd": {}}]})",
         "impairments[0].at: 1e+20 is not a time"},
        {"late start", R"({"duration": 5, "goLiveAfter": 1e300, "destinations": []})", "goLiveAfter: "},
        {"too many destinations", many,
         "destinations: 2000 destinations; a run streams to at most 32 at once"},
        {"no run", R"({"duration": 0, "destinations": []})", "duration: 0 s is no length of time"},
        {"a run into the past", R"({"duration": -5, "destinations": []})", "duration: -5 s is no length"},
        {"early start", R"({"duration": 5, "goLiveAfter": -1, "destinations": []})",
         "goLiveAfter: -1 s lies before the moment it counts from"},
        {"no stall", R"({"duration": 5, "stallSeconds": 0, "destinations": []})", "stallSeconds: 0 s"},
        {"no replay", R"({"duration": 5, "replaySeconds": 0, "destinations": []})", "replaySeconds: 0 s"},
        {"negative reconnect", R"({"duration": 5, "reconnectAfterStallSeconds": -2, "destinations": []})",
         "reconnectAfterStallSeconds: -2 s"},
        {"early impairment",
         R"({"duration": 5, "destinations": [], "impairments": [{"at": -1, "port": 1, "cmd": {}}]})",
         "impairments[0].at: -1 s lies before"},
        {"a canvas no encoder takes",
         R"({"duration": 5, "destinations": [], "settings": {"landscape": {"width": 20000, "height": 20000}}})",
         "settings.landscape.width: a 20000 × 20000 canvas is one the encoders can’t take; each side must be "
         "16 to 8192 pixels"},
        {"a canvas too small",
         R"({"duration": 5, "destinations": [], "settings": {"vertical": {"width": 1080, "height": 8}}})",
         "settings.vertical.height: a 1080 × 8 canvas is one the encoders can’t take"},
        {"negative bitrate",
         R"({"duration": 5, "destinations": [], "settings": {"landscape": {"bitrateKbps": -100}}})",
         "settings.landscape.bitrateKbps: -100 kb/s is outside the video bitrates a run can encode "
         "(100…100000 kb/s)"},
        {"empty folder", R"({"duration": 5, "destinations": [], "recording": {"folder": ""}})",
         "recording.folder: empty"},
        {"folder with a NUL", R"({"duration": 5, "destinations": [], "recording": {"folder": "rec\u0000x"}})",
         "recording.folder: holds a NUL character"},
        {"late impairment",
         R"({"duration": 5, "destinations": [], "impairments": [{"at": 6, "port": 1, "cmd": {}}]})",
         "impairments[0].at: 6 s is outside the run (0 to 5 s)"},
        {"two destinations with one id",
         R"({"duration": 5, "destinations": [
             {"id": "tw", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k1"},
             {"id": "yt", "platform": "custom", "server": "rtmp://127.0.0.1/b", "key": "k2"},
             {"id": "tw", "platform": "custom", "server": "rtmp://127.0.0.1/c", "key": "k3"}]})",
         "destinations[2].id: “tw” is already the id of destinations[0]; each destination needs its own"},
        {"audio track past the last",
         R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k", "audioTrack": 7}]})",
         "destinations[0].audioTrack: 7 is not one of the studio’s audio tracks (1 to 6)"},
        {"audio track 0",
         R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k", "audioTrack": 0}]})",
         "destinations[0].audioTrack: 0 is not one of the studio’s audio tracks"},
        {"impairment to port 0",
         R"({"duration": 5, "destinations": [], "impairments": [{"at": 1, "port": 0, "cmd": {"drop": true}}]})",
         "impairments[0].port: 0 is no port anything listens on"},
        {"empty key",
         R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": " "}]})",
         "destinations[0].key: The stream key is empty."},
        {"key with a line break",
         R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "ab\ncd"}]})",
         "destinations[0].key: The stream key holds a control character"},
        {"destinations given twice",
         R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k"}],
             "destinations": []})",
         "destinations: given twice in one object; a run would take only the last, so give it once"},
        {"a key given twice in a destination",
         R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k", "key": "l"}]})",
         "destinations[0].key: given twice"},
        {"recorded track past the last",
         R"({"duration": 5, "destinations": [], "recording": {"folder": "rec", "tracks": [1, 9]}})",
         "recording.tracks[1]: 9 is not one of the studio’s audio tracks (1 to 6)"},
    };
    for (const auto& row : rows) {
        // The rows share the file name bounds.json, so the path in an error can't tell them apart;
        // the trace supplies the row's name.
        SCOPED_TRACE(row.name);
        auto path = dir / "bounds.json";
        writeFile(path, row.text);
        auto loaded = HeadlessStudio::loadScenario(path);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find(row.message), std::string::npos) << loaded.error();
    }
    // Only a regular file is read, and only as far as the limit; a FIFO without a writer, a device that
    // never ends and a folder are refused at once.
    std::filesystem::resize_file((writeFile(dir / "big.json", ""), dir / "big.json"), 2 << 20);
    // The result is checked because without the FIFO its row would meet a missing file and test
    // something else.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // big.json was stretched to 2 << 20 = 2,097,152 bytes, twice the 1024 KiB limit. resize_file
    // adds the length without the test having to write it.
    const std::pair<std::filesystem::path, const char*> files[] = {
        {dir / "big.json", "longer than 1024 KiB"},
        {"/dev/zero", "not a regular file"},
        {dir / "fifo.json", "not a regular file"},
        {dir.path(), "not a regular file"},
    };
    for (const auto& [file, message] : files) {
        auto refused = HeadlessStudio::loadScenario(file);
        ASSERT_FALSE(refused) << file;
        EXPECT_NE(refused.error().find(message), std::string::npos) << refused.error();
    }

    // The accepted side of the limits in the table: an action at 5 s and an impairment at 5 s pass
    // where 5.5 s and 6 s fail, and track 6 passes where 7 and 9 fail. Both ends of the run count
    // as inside it, so a check with "less than" would break this.
    writeFile(
        dir / "edge.json",
        R"({"duration": 5, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k", "audioTrack": 6}],
            "recording": {"folder": "rec", "tracks": [1, 6]}, "impairments": [{"at": 5, "port": 1, "cmd": {}}],
            "actions": [{"at": 0, "do": "addScene A"}, {"at": 5, "do": "addScene B"}]})");
    const auto edge = HeadlessStudio::loadScenario(dir / "edge.json");
    EXPECT_TRUE(edge) << "the run's first and last moments and tracks are in it: " << edge.error();
}

// loadScenario takes the command line's statistics file as its second argument. The message tells
// where the path came from: "--stats-file" for the command line, "statsFile:" after the scenario's
// path for the scenario's own key.
TEST(HeadlessStudio, AStatisticsFileThatCannotBeWrittenIsRefused) {
    TempDir dir("divezuz-headless-stats");
    writeFile(dir / "run.json", R"({"duration": 5, "destinations": []})");
    // The folder "gone" is never created, so a log inside it can't be opened.
    writeFile(dir / "own.json", R"({"duration": 5, "destinations": [], "statsFile": ")" +
                                    (dir / "gone" / "s.jsonl").string() + "\"}");
    writeFile(dir / "cert.der", "DER");
    // The same path serves as the certificate and as the log, a clash that can be seen within the
    // scenario alone.
    writeFile(dir / "cert.json", R"({"duration": 5, "destinations": [], "trustCert": ")" +
                                     (dir / "cert.der").string() + R"(", "statsFile": ")" +
                                     (dir / "cert.der").string() + "\"}");
    // A second name for run.json. Comparing the two paths as text would miss that they are one
    // file, so the check has to follow the link.
    std::filesystem::create_symlink(dir / "run.json", dir / "link.json");
    // Nothing in this test opens the FIFO. A plain blocking open for writing would wait for a
    // reader for good, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "stats.fifo").c_str(), 0600), 0);
    writeFile(dir / "fifo-cert.json", R"({"duration": 5, "destinations": [], "trustCert": ")" +
                                          (dir / "stats.fifo").string() + "\"}");
    struct Row {
        const char* scenario;
        // nullopt stands for a command line without the option, which leaves the scenario's own
        // statsFile, if it has one, in force.
        std::optional<std::string> statsFile;
        std::string message; ///< empty: accepted
    };
    // Endings such as "No such file or directory" and "Is a directory" are the system's texts for
    // the failed open. own.json appears twice: alone it is refused for its unreachable log, and
    // with a usable path from the command line it is accepted, so the unused path must not be
    // tried.
    const Row rows[] = {
        // Opening the log empties it: never the scenario or the certificate, under any name.
        {"run.json", (dir / "run.json").string(),
         "--stats-file " + (dir / "run.json").string() +
             " is the scenario itself, which the statistics would overwrite."},
        {"run.json", (dir / "link.json").string(), " is the scenario itself"},
        {"cert.json", std::nullopt,
         "cert.json: statsFile: " + (dir / "cert.der").string() +
             " is the trusted certificate, which the statistics would overwrite."},
        // Neither is waited on: a FIFO that no program reads, or one in place of the certificate.
        {"run.json", (dir / "stats.fifo").string(),
         "--stats-file " + (dir / "stats.fifo").string() +
             " can’t be written: it is a FIFO that no program reads yet; start its reader first."},
        {"fifo-cert.json", std::nullopt,
         "fifo-cert.json: trustCert: " + (dir / "stats.fifo").string() +
             " is not a regular file, which a certificate is."},
        {"run.json", (dir / "gone" / "s.jsonl").string(),
         "--stats-file " + (dir / "gone" / "s.jsonl").string() +
             " can’t be written: No such file or directory."},
        {"run.json", dir.path().string(),
         "--stats-file " + dir.path().string() + " can’t be written: Is a directory."},
        {"own.json", std::nullopt, "statsFile: " + (dir / "gone" / "s.jsonl").string() + " can’t be written"},
        {"own.json", (dir / "s.jsonl").string(), ""}, // the command line's wins
        {"run.json", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        auto loaded = HeadlessStudio::loadScenario(dir / row.scenario, row.statsFile);
        if (row.message.empty()) {
            EXPECT_TRUE(loaded) << loaded.error();
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_NE(loaded.error().find(row.message), std::string::npos) << loaded.error();
        }
    }
    // run.json was offered as the log twice, directly and through the link, and cert.der once.
    // Unchanged contents show that the refusal came before anything opened them for writing; a
    // message alone would not prove that.
    EXPECT_EQ(readFile(dir / "run.json"), R"({"duration": 5, "destinations": []})");
    EXPECT_EQ(readFile(dir / "cert.der"), "DER");
}

// verdict() works from figures alone, so nothing is streamed or recorded here and the results are
// filled in by hand. In the table status 0 goes with no reasons and status 1 with at least one.
TEST(HeadlessStudio, ARunEarnsItsExitStatus) {
    auto scenario = [](std::string text) { return *decodeScenario(Json::parse(text)); };
    // What a scenario asks for decides what the run is judged by: this one by its destination,
    // recordOnly by the files it made, and logged by its statistics file as well.
    const auto streamOnly = scenario(
        R"({"duration": 1, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://h/a", "key": "k"}]})");
    const auto recordOnly =
        scenario(R"({"duration": 1, "destinations": [], "recording": {"folder": "rec"}})");
    const auto logged = scenario(
        R"({"duration": 1, "statsFile": "s.jsonl", "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://h/a", "key": "k"}]})");
    // Builds the figures of destination a. With sessions at 0 the destination never started
    // publishing, which the message then says; with 1 session and 0 frames it did publish but
    // received no picture. Both count as nothing delivered.
    auto output = [](int sessions, int frames, std::optional<std::string> error = std::nullopt,
                     std::optional<double> unsentAtStop = std::nullopt) {
        OutputStats o("a", "a (test server)", "custom");
        o.sessions = sessions;
        o.framesSent = frames;
        o.lastError = std::move(error);
        o.unsentAtStopSeconds = unsentAtStop;
        return o;
    };
    const auto twoDestinations = scenario(
        R"({"duration": 1, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://h/a", "key": "k"},
            {"id": "b", "platform": "custom", "server": "rtmp://h/b", "key": "k2", "codec": "hevc"}]})");
    // Destination b published, but framesSent is left unset and its 35 frames are counted as
    // dropped. Its encode E2 is given 35 frames too, so the expected sentence adds up: 35 made, 0
    // sent, 35 dropped.
    OutputStats hevc("b", "b (test server)", "custom");
    hevc.sessions = 1;
    hevc.droppedFrames = 35;
    auto encode = [](std::string id, int framesOut) {
        EncoderStats e;
        e.id = std::move(id);
        e.framesOut = framesOut;
        return e;
    };
    // The fields up to cutShort are what verdict() is given, in the order it takes them; status
    // and reasons are what it must return.
    struct Row {
        const char* name;
        Scenario scenario;
        bool wentLive;
        ScenarioRunner::Result result;
        bool actionFailed;
        std::optional<std::string> cutShort;
        int status;
        std::vector<std::string> reasons;
        // Another input, placed last with a default so that the rows without a stopped page can
        // leave it out.
        std::vector<std::string> pagesStopped = {};
    };
    // Serves both as input and as expected reason, since the message has to come through word for
    // word.
    const std::string overMemory = "Chat: The page chat.example.com used more than 512 MB and was stopped; "
                                   "reload it from its properties.";
    // 9.84 s unsent at the stop fails the run and is printed as 9.8 s, while 0.2 s is let pass.
    // "Nothing reached any destination." is added when all of them got nothing; with a at 90
    // frames and b at 0, just b is named. A recording error reads "was cut short" if a file exists
    // and "failed" if none does. Being ended early is no failure in itself: 9 frames delivered
    // still give 0. The designated members must follow their order in Result.
    const Row rows[] = {
        {"delivered", streamOnly, true, {.outputs = {output(1, 90)}}, false, std::nullopt, 0, {}},
        {"never live",
         streamOnly,
         false,
         {.failure = "The stream key is empty."},
         false,
         std::nullopt,
         1,
         {"The run did not go live: The stream key is empty."}},
        {"no destination reached",
         streamOnly,
         true,
         {.outputs = {output(0, 0, "Connection refused")}},
         false,
         std::nullopt,
         1,
         {"Nothing reached any destination.",
          "“a (test server)” received no picture: 0 frames were sent and 0 dropped, and it never started "
          "publishing (last error: Connection refused)."}},
        {"published but sent nothing",
         streamOnly,
         true,
         {.outputs = {output(1, 0)}},
         false,
         std::nullopt,
         1,
         {"Nothing reached any destination.", "“a (test server)” received no picture: 0 frames were sent and "
                                              "0 dropped."}},
        {"one of two destinations got nothing",
         twoDestinations,
         true,
         {.outputs = {output(1, 90), hevc},
          .encoders = {encode("E1", 92), encode("E2", 35)},
          .encodeIDs = {{"a", "E1"}, {"b", "E2"}}},
         false,
         std::nullopt,
         1,
         {"“b (test server)” received no picture: its encode E2 made 35 frames, 0 were sent and 35 "
          "dropped."}},
        {"the end of the show held back by a slow link",
         streamOnly,
         true,
         {.outputs = {output(1, 90, std::nullopt, 9.84)}},
         false,
         std::nullopt,
         1,
         {"a (test server): the link was slower than the stream, and the last 9.8 s of the show had not "
          "reached the server when the stream stopped."}},
        {"a link that kept up",
         streamOnly,
         true,
         {.outputs = {output(1, 90, std::nullopt, 0.2)}},
         false,
         std::nullopt,
         0,
         {}},
        {"recorded", recordOnly, true, {.files = {"rec/a.mp4"}}, false, std::nullopt, 0, {}},
        {"recording made nothing",
         recordOnly,
         true,
         {},
         false,
         std::nullopt,
         1,
         {"The recording into rec produced no file."}},
        {"action failed",
         streamOnly,
         true,
         {.outputs = {output(1, 90)}},
         true,
         std::nullopt,
         1,
         {"A scripted action failed."}},
        {"ended early but delivered",
         streamOnly,
         true,
         {.interruption = "Ended early by SIGTERM.", .outputs = {output(1, 9)}},
         false,
         std::nullopt,
         0,
         {}},
        {"recording cut short",
         recordOnly,
         true,
         {.files = {"rec/a.mp4"}},
         false,
         "part 1 writer failed: No space left on device",
         1,
         {"The recording into rec was cut short: part 1 writer failed: No space left on device."}},
        {"recording failed before its file",
         recordOnly,
         true,
         {},
         false,
         "cannot create a.mp4 in /proc/self: No such file or directory",
         1,
         {"The recording into rec failed: cannot create a.mp4 in /proc/self: No such file or directory."}},
        {"statistics log cut short",
         logged,
         true,
         {.outputs = {output(1, 90)}, .statsFailure = "is missing lines: No space left on device"},
         false,
         std::nullopt,
         1,
         {"The statistics log s.jsonl is missing lines: No space left on device."}},
        {"an impairment went nowhere",
         streamOnly,
         true,
         {.outputs = {output(1, 90)},
          .impairmentsLost =
              {"impairments[0] was not delivered: nothing listens on port 9 (Connection refused)."}},
         false,
         std::nullopt,
         1,
         {"impairments[0] was not delivered: nothing listens on port 9 (Connection refused)."}},
        {"broke off while live",
         streamOnly,
         true,
         {.error = "filesystem error: cannot make absolute path", .outputs = {output(1, 90)}},
         false,
         std::nullopt,
         1,
         {"The run failed: filesystem error: cannot make absolute path"}},
        {"a page ended for its memory",
         streamOnly,
         true,
         {.outputs = {output(1, 90)}},
         false,
         std::nullopt,
         1,
         {overMemory},
         {overMemory}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto verdict = HeadlessStudio::verdict(row.scenario, row.wentLive, row.result, row.actionFailed,
                                               row.cutShort, row.pagesStopped);
        EXPECT_EQ(verdict.status, row.status);
        // The whole list is compared, so an extra reason or a changed order fails too.
        EXPECT_EQ(verdict.reasons, row.reasons);
    }
}

// The run's stall times and send-queue limits reach the outputs of the model's session, not the
// window's defaults.
TEST(HeadlessStudio, TheModelsSessionRunsWithTheScenariosOutputTuning) {
    ModelFixture f;
    f.start();
    // The session's options are read straight after the start, so the test doesn't depend on
    // anything answering at this address.
    auto scenario = *decodeScenario(Json::parse(
        R"({"duration": 1, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1:9/live", "key": "k"}]})"));
    ModelScenarioTarget target(f.queue, f.model, scenario, {});
    // The tuning is set on the config handed to goLiveOnMain, and the scenario's text has none of
    // it, so the values checked below can have come only through the config.
    SessionConfig config({}, EncodingSettings{});
    config.options.stallSeconds = 6;
    config.options.reconnectAfterStallSeconds = 8;
    config.options.limits = SendQueue::Limits{2.5, 1'000'000};
    auto live = target.goLiveOnMain(config, std::nullopt);
    ASSERT_TRUE(live) << live.error();
    const auto options = (*live)->options();
    EXPECT_EQ(options.stallSeconds, 6);
    EXPECT_EQ(options.reconnectAfterStallSeconds, 8);
    EXPECT_EQ(options.limits.maxDuration, 2.5);
    EXPECT_EQ(options.limits.maxBytes, 1'000'000);
    // Ends the stream this test started before the fixture is taken down.
    f.model->stopStreaming();
}

// A start that fails says why it failed, not what an older alert still up or waiting in turn said; the
// older ones are still told, in order.
TEST(HeadlessStudio, AFailedStartSaysItsOwnReason) {
    ModelFixture f;
    f.start();
    f.model->setAlertMessage("An older alert on screen");
    // The first alert is still up, so this one waits behind it instead of replacing it.
    f.model->setAlertMessage("An older alert waiting");
    // With no destination and no recording there is nothing to start, which makes the start fail
    // for a known reason.
    auto scenario = *decodeScenario(Json::parse(R"({"duration": 1, "destinations": []})"));
    ModelScenarioTarget target(f.queue, f.model, scenario, {});
    auto live = target.goLiveOnMain(SessionConfig({}, EncodingSettings{}), std::nullopt);
    ASSERT_FALSE(live);
    // The reason comes from the returned error. Reading alertMessage() instead would give "An
    // older alert on screen", as the next check shows.
    EXPECT_EQ(live.error(), SessionError::nothingToDo().message());
    EXPECT_EQ(f.model->alertMessage(), "An older alert on screen");
    // Setting nullopt dismisses the alert on screen and brings up the next in line. Two dismissals
    // walk from the older alert on screen to the one waiting and then to the failed start's own,
    // which had joined the end of the queue.
    f.model->setAlertMessage(std::nullopt);
    EXPECT_EQ(f.model->alertMessage(), "An older alert waiting");
    f.model->setAlertMessage(std::nullopt);
    EXPECT_EQ(f.model->alertMessage(), SessionError::nothingToDo().message());
}

// An action that would do nothing fails its step instead of being logged as done.
TEST(HeadlessStudio, SavingAReplayWithNoBufferRunningFails) {
    ModelFixture f;
    f.start();
    int performed = 0;
    // Wraps the real performer to count the calls that get as far as the model.
    const HotkeyPerformer perform = [&](AppModel& model, const HotkeyAction& action) {
        ++performed;
        return performModelHotkey(model, action);
    };
    const auto save = *ScriptedAction::parse("saveReplay");
    // The precondition of the whole test: if a buffer were running, saving would be legitimate.
    ASSERT_FALSE(f.model->isReplayActive());
    auto refused = performScriptedAction(*f.model, save, perform);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error(),
        "no replay buffer is running (the scenario’s “replaySeconds” starts one), so nothing was saved");
    // The refusal has to come before the performer is called, so the count stays at 0. The
    // addScene that follows succeeds on the same model, which shows that the refusal belongs to
    // saveReplay and not to the setup.
    EXPECT_EQ(performed, 0);
    EXPECT_TRUE(performScriptedAction(*f.model, *ScriptedAction::parse("addScene B"), perform));
}

// keysLeftAlone lists the keys a scenario may hold but the run ignores, with a dotted path for
// those inside recording.
TEST(HeadlessStudio, KeysTheRunDoesNotActOnAreNamed) {
    auto keys = [](std::string text) {
        return HeadlessStudio::keysLeftAlone(*decodeScenario(Json::parse(text)));
    };
    EXPECT_EQ(keys(R"({"duration": 1, "destinations": [], "recording": {"folder": "rec"}, "avSync": true,
                       "stress": true, "replaySeconds": 20, "actions": []})"),
              std::vector<std::string>{})
        << "what the run acts on";
    // The order is part of the check and is not that of the text: tones and route come first in
    // the scenario, yet the recording's keys lead the list. recording.folder is given too and
    // stays out, because the run does use it.
    EXPECT_EQ(keys(R"({"duration": 1, "destinations": [], "tones": [{"frequency": 440}], "route": "about",
                       "recording": {"folder": "rec", "tracks": [1], "container": "mov", "splitMinutes": 5,
                                     "mode": "separate", "codec": "h264"}})"),
              (std::vector<std::string>{"recording.tracks", "recording.container", "recording.splitMinutes",
                                        "recording.mode", "recording.codec", "route", "tones"}));
}

// A scenario's replay buffer runs for as long as the run is live, over the scenario's seconds; without
// one the run keeps none.
TEST(HeadlessStudio, TheScenariosReplayBufferRunsWhileLive) {
    for (const std::optional<double> seconds : {std::optional<double>(12), std::optional<double>()}) {
        SCOPED_TRACE(seconds ? "replaySeconds 12" : "no replaySeconds");
        // A new model for each pass, so a buffer from the pass with 12 seconds can't be mistaken
        // for one in the pass without.
        ModelFixture f;
        f.start();
        auto scenario = *decodeScenario(Json::parse(
            R"({"duration": 1, "destinations": [{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1:9/live", "key": "k"}]})"));
        // Set on the decoded scenario so that both passes share one text; in the second pass this
        // assigns nullopt.
        scenario.replaySeconds = seconds;
        ModelScenarioTarget target(f.queue, f.model, scenario, {});
        // A config built the same way fails in AFailedStartSaysItsOwnReason, where the scenario
        // has no destinations. Here the scenario held by the target supplies the destination, and
        // the replay seconds as well.
        auto live = target.goLiveOnMain(SessionConfig({}, EncodingSettings{}), std::nullopt);
        ASSERT_TRUE(live) << live.error();
        EXPECT_EQ(f.model->isReplayActive(), seconds.has_value());
        const auto replay = (*live)->replayConfig();
        // Asserted because replay is dereferenced below when seconds is set.
        ASSERT_EQ(replay.has_value(), seconds.has_value());
        if (seconds) {
            EXPECT_EQ(replay->seconds, *seconds);
        }
        f.model->stopStreaming();
        EXPECT_FALSE(f.model->isReplayActive()) << "it ends with the stream";
    }
}

// A run whose canvas can't keep up says so once in its statistics log (and on stderr), with the figures
// of the run and what to do, and says nothing more when it ends. The canvas wakes late by its clock, so it
// is behind on any machine.
TEST(HeadlessStudioIntegration, ACanvasBehindIsSaidOnceInTheStatisticsLog) {
    TempDir dir("divezuz-headless-pace");
    const auto stats = dir / "run.jsonl";
    // fmt reads {{ and }} as single braces, so just the two bare {} are filled, with the recording
    // folder and the log's path. The small picture and the 8 s duration keep the run cheap.
    auto scenario = decodeScenario(Json::parse(fmt::format(
        R"({{"duration": 8, "goLiveAfter": 0, "destinations": [], "recording": {{"folder": "{}"}},
            "settings": {{"landscape": {{"width": 320, "height": 180, "fps": 30, "bitrateKbps": 500}}}},
            "statsFile": "{}"}})",
        (dir / "rec").string(), stats.string())));
    ASSERT_TRUE(scenario) << scenario.error().message();
    ThreadMainQueue queue;
    // Declared after queue, which it is given in its constructor, so the queue outlives it.
    std::unique_ptr<HeadlessStudio> studio;
    std::promise<int> status;
    // The studio is created and started inside the queue's sync, and destroyed the same way below.
    // The test's own thread stays free to wait for the result.
    queue.queue().sync([&] {
        HeadlessStudio::Options options;
        options.launch.freshRoot = dir / "fresh";
        options.scenario = *scenario;
        options.renderer = ImageContext::Renderer::cpu;
        options.renderClock = std::make_shared<OversleepingRenderClock>(30);
        studio = std::make_unique<HeadlessStudio>(queue, std::move(options));
        // start returns before the run is over; the callback delivers the exit status later. A
        // promise can be set once, so a second call of the callback would throw.
        studio->start([&status](int result) { status.set_value(result); });
    });
    // Taking the future after the start loses nothing: a status that is already set stays in the
    // promise's shared state.
    auto ended = status.get_future();
    // The wait is bounded so that a run that hangs fails here instead of blocking in get(). 120 s
    // leaves plenty of room for a run of 8 s.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(ended.get(), HeadlessStudio::finished);
    // The studio goes away before the log is read, so nothing it still writes on its way out can
    // be missed.
    queue.queue().sync([&] { studio.reset(); });

    std::vector<Json> said;
    std::istringstream in(readFile(stats));
    // The log holds one JSON object to a line, so the lines are parsed one by one.
    for (std::string line; std::getline(in, line);) {
        auto parsed = Json::parse(line);
        // Both events are collected, so the count of 1 below rules out a second "behind" as well
        // as a closing "keptUp".
        if (parsed["event"] == "behind" || parsed["event"] == "keptUp") said.push_back(parsed);
    }
    // On failure the whole log is printed. It also guards said[0] against an empty list.
    ASSERT_EQ(said.size(), 1u) << readFile(stats);
    EXPECT_EQ(said[0]["event"], "behind");
    const std::string note = said[0]["note"].get<std::string>();
    // The heading follows from the scenario: a height of 180 at 30 frames per second gives 180p30.
    // The measured figures in the middle of the note differ from run to run, so just its start and
    // end are compared.
    EXPECT_TRUE(note.starts_with("The canvas can’t keep up at 180p30: ")) << note;
    EXPECT_TRUE(note.ends_with("Lower the resolution or the frame rate in Settings ▸ Output, or hide the "
                               "sources that cost most."))
        << note;
}
