#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "VavirAzozuzOda/documents/ProfileLibrary.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace divezuz {
namespace {

using testing::TempDir;

const std::string mask8 = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct Secrets : ::testing::Test {
    void SetUp() override { Redaction::unregisterAll(); }
    void TearDown() override { Redaction::unregisterAll(); }
};

using ProfileScrubbing = Secrets;

TEST_F(ProfileScrubbing, ServerAddressesLoseCredentialsAndSecretParts) {
    Redaction::registerSecret("hiddenpart");
    const std::pair<const char*, const char*> cases[] = {
        {"rtmp://user:pass@live.example.com/app?token=abc&region=eu#frag",
         "rtmp://live.example.com/app?region=eu"},
        {"rtmps://live.example.com/app?streamName=x", "rtmps://live.example.com/app"},
        {"rtmp://host/live/abcd1234efgh5678", "rtmp://host/live"},
        {"rtmp://host/live/abcd1234efgh567", "rtmp://host/live/abcd1234efgh567"},
        {"rtmp://host/live/onlylettersbutverylongindeed", "rtmp://host/live/onlylettersbutverylongindeed"},
        {"rtmp://host/abcd1234efgh5678/live/", "rtmp://host/live/"},
        {"rtmp://host//live", "rtmp://host//live"},
        {"rtmp://host/abcd1234efgh5678", "rtmp://host"},
        // Percent-encoded Cyrillic letters with digits: a key in another script.
        {"rtmp://host/live/%D0%BA%D0%BB%D1%8E%D1%87123456789012", "rtmp://host/live"},
        {"rtmp://host/live/hiddenpart", "rtmp://host/live"},
        {"rtmp://host:1935/live?region=abcdefgh12345678&lang=en", "rtmp://host:1935/live?lang=en"},
        {"  rtmp://host/live\n", "rtmp://host/live"},
        {"rtmp://host/live?", "rtmp://host/live"},
        {"ingest:abcd1234efgh5678/live", "ingest:live"},
        {"rtmp://host/live?&region=eu&&", "rtmp://host/live?region=eu"},
        {"RTMPS://Host.Example/Live?Region=EU", "RTMPS://Host.Example/Live?Region=EU"},
        {"rtmp://hiddenpart.example/live", "rtmp://"
                                           "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                                           "part.example/live"},
        // Without a scheme only the part before "?" is kept, as it was written.
        {"  host/app?key=1 ", "  host/app"},
        {"?key=1", ""},
        {"", ""},
        {"rtmp://host/live key", "rtmp://host/live key"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(ProfileExport::scrubbedServerURL(given), expected) << given;
}

TEST_F(ProfileScrubbing, SecretQueryItems) {
    Redaction::registerSecret("registered-value");
    struct Case {
        const char* name;
        std::optional<std::string_view> value;
        bool secret;
    };
    const Case cases[] = {
        {"streamName", "x", true},        {"apikey", std::nullopt, true},
        {"Signature", "1", true},         {"passphrase", "", true},
        {"SESSION_ID", "1", true},        {"x-Auth", "1", true},
        {"region", "eu", false},          {"region", std::nullopt, false},
        {"id", "abcdefgh12345678", true}, {"abcdefgh12345678", std::nullopt, true},
        {"id", "abcdefgh1234567", false}, {"who", "a-registered-value-b", true},
        {"registered-value", "1", true},  {"lang", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileExport::isSecretQueryItem(c.name, c.value), c.secret) << c.name;
}

TEST_F(ProfileScrubbing, LooksSecretCountsCharactersOfAnyScript) {
    const std::pair<const char*, bool> cases[] = {
        {"abcdefgh12345678", true},
        {"abcdefgh1234567", false},
        {"abcdefghijklmnopqrstuvwxyz", false},
        {"1234567890123456789", false},
        {"ключключключ١٢٣٤", true},
        // Sixteen bytes but only nine characters.
        {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FDab12345", false},
        {"", false},
    };
    for (const auto& [text, secret] : cases)
        EXPECT_EQ(ProfileExport::looksSecret(text), secret) << text;
}

struct Export : Secrets {
    TempDir dir;
    InMemoryKeyStore keys;
    ProfileLibrary library{dir.path()};

    StudioProfile profile() {
        StudioProfile p;
        p.encoding.vertical.bitrateKbps = 3000;
        p.recordingEnabled = true;
        p.recording.mode = RecordingMode::separate;
        p.master.limiterEnabled = false;
        Destination twitch(Uuid::random(), Platform::twitch, "Twitch main", "rtmp://live.twitch.tv/app");
        twitch.keyUpdatedAt = Date{800'000'000};
        twitch.maxKbps = 6000;
        Destination own(Uuid::random(), Platform::custom, "Own server",
                        "rtmp://127.0.0.1:1935/live?region=eu", true, CanvasID::vertical, VideoCodec::hevc);
        own.audioTrack = 2;
        p.destinations = {twitch, own};
        return p;
    }
};

TEST_F(Export, AnEnvelopeWithTheScrubbedProfile) {
    StudioProfile p = profile();
    keys.setKey("live_12345_abcdefghijk", p.destinations[0].id);
    p.destinations[0].name = "Twitch live_12345_abcdefghijk";
    p.destinations[1].serverURL = "rtmp://me:pw@127.0.0.1:1935/live/abcd1234efgh5678?region=eu&auth=1#x";
    auto id = library.create("Evening", p);
    ASSERT_TRUE(id);

    auto exported = library.exportProfile(*id);
    ASSERT_TRUE(exported) << exported.error().message();
    const std::string text = textOf(*exported);
    EXPECT_NE(text.find("\n  \"format\": \"rurezov.profile\""), std::string::npos) << text;
    EXPECT_NE(text.find("rtmp://127.0.0.1:1935/live?region=eu"), std::string::npos) << text;
    EXPECT_LT(text.find("\"format\""), text.find("\"profile\""));
    EXPECT_LT(text.find("\"profile\""), text.find("\"version\""));

    const Json envelope = *json::parse(text);
    EXPECT_EQ(envelope.size(), 3u);
    EXPECT_EQ(envelope["version"], 1);
    const StudioProfile out = *decodeStudioProfile(envelope["profile"]);
    EXPECT_EQ(out.id, *id);
    EXPECT_EQ(out.name, "Evening");
    EXPECT_EQ(out.destinations[0].name, "Twitch " + mask8 + "hijk");
    EXPECT_EQ(out.destinations[1].serverURL, "rtmp://127.0.0.1:1935/live?region=eu");
    for (const Destination& d : out.destinations)
        EXPECT_FALSE(d.keyUpdatedAt);
    // Everything else travels unchanged.
    EXPECT_EQ(out.encoding, p.encoding);
    EXPECT_EQ(out.recording, p.recording);
    EXPECT_EQ(out.master, p.master);
    EXPECT_EQ(out.destinations[0].id, p.destinations[0].id);
    EXPECT_EQ(out.destinations[1].audioTrack, 2);

    auto missing = library.exportProfile(Uuid::random());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "That item no longer exists.");
}

TEST_F(Export, NoRegisteredKeyOrTokenSurvivesAnywhereInTheFile) {
    StudioProfile p = profile();
    const std::vector<std::string> secrets = {
        "live_987654321_QwErTyUiOpAsDf", // a stream key
        "sk_live_quote\"and\\slash_42",  // one that JSON has to escape
        "oauth:4bc9d8e7f6a5",            // a sign-in token
        "plainlettersonly",              // too plain to look secret: only the registration catches it
    };
    keys.setKey(secrets[0], p.destinations[0].id);
    keys.setKey(secrets[1], p.destinations[1].id);
    Redaction::registerSecret(secrets[2]);
    Redaction::registerSecret(secrets[3]);

    p.destinations[0].name = "Main " + secrets[0];
    p.destinations[0].serverURL = "rtmp://user:" + secrets[3] + "@live.example.com/app/" + secrets[0] +
                                  "?x=" + secrets[2] + "&region=eu";
    p.destinations[1].serverURL = "not a url " + secrets[3] + "?k=" + secrets[0];
    p.recording.filenameTemplate = "%scene " + secrets[1] + " " + secrets[2] + " " + secrets[3];
    auto id = library.create("Show " + secrets[2], p);
    ASSERT_TRUE(id);

    auto exported = library.exportProfile(*id);
    ASSERT_TRUE(exported) << exported.error().message();
    const std::string text = textOf(*exported);
    for (const std::string& secret : secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        const std::string escaped = Json(secret).dump();
        EXPECT_EQ(text.find(escaped.substr(1, escaped.size() - 2)), std::string::npos) << escaped;
    }
    // Read back, no text of the profile holds one either.
    const StudioProfile out = *ProfileExport::decode(*exported);
    for (const std::string& secret : secrets)
        for (const std::string& s : {out.name, out.destinations[0].name, out.destinations[0].serverURL,
                                     out.destinations[1].serverURL, out.recording.filenameTemplate})
            EXPECT_EQ(s.find(secret), std::string::npos) << s;
    EXPECT_EQ(out.destinations[0].serverURL, "rtmp://live.example.com/app?region=eu");
    EXPECT_EQ(out.destinations[1].serverURL, "not a url " + mask8 + "only");
}

TEST_F(Export, MaskingThatWouldBreakTheFileFailsInsteadOfRevealingAnything) {
    auto id = library.create("Evening", profile());
    ASSERT_TRUE(id);
    // A secret that matches the file's own structure cannot be masked without breaking it.
    Redaction::registerSecret("\"format\": \"rurezov.profile\"");
    auto exported = library.exportProfile(*id);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().kind, ProfileExportError::Kind::masking);
    EXPECT_EQ(exported.error().message(), "The profile could not be exported without revealing a stream key "
                                          "or sign-in token, so no file was written.");

    Redaction::unregisterAll();
    Redaction::registerSecret("1935/live");
    EXPECT_TRUE(library.exportProfile(*id));
}

TEST_F(Export, NonFiniteNumbersAreAnEncodingError) {
    StudioProfile p = profile();
    p.master.gainDB = std::numeric_limits<double>::quiet_NaN();
    auto encoded = ProfileExport::encode(p);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().kind, ProfileExportError::Kind::encoding);
}

TEST_F(Export, ImportGivesAnEqualProfileWithoutSecretsAsANewEntry) {
    StudioProfile p = profile();
    keys.setKey("live_12345_abcdefghijk", p.destinations[0].id);
    auto id = library.create("Evening", p);
    const StudioProfile stored = *library.load(*id);
    auto exported = library.exportProfile(*id);
    ASSERT_TRUE(exported);

    TempDir other;
    ProfileLibrary elsewhere(other.path());
    auto imported = elsewhere.importProfile(*exported);
    ASSERT_TRUE(imported && *imported);
    EXPECT_NE(**imported, *id);
    const StudioProfile back = *elsewhere.load(**imported);
    EXPECT_EQ(back.name, "Evening");
    ASSERT_EQ(back.destinations.size(), stored.destinations.size());

    StudioProfile expected = ProfileExport::scrubbed(stored);
    expected.id = back.id;
    for (std::size_t i = 0; i < expected.destinations.size(); ++i) {
        EXPECT_NE(back.destinations[i].id, stored.destinations[i].id);
        EXPECT_FALSE(back.destinations[i].keyUpdatedAt);
        EXPECT_FALSE(keys.key(back.destinations[i].id));
        expected.destinations[i].id = back.destinations[i].id;
    }
    EXPECT_EQ(back, expected);

    // Into the same library, twice: two new profiles with unique names.
    auto again = library.importProfile(*exported);
    auto third = library.importProfile(*exported);
    ASSERT_TRUE(again && *again && third && *third);
    EXPECT_EQ(library.entry(**again)->name, "Evening 2");
    EXPECT_EQ(library.entry(**third)->name, "Evening 3");
    EXPECT_NE(library.load(**again)->destinations[0].id, library.load(**third)->destinations[0].id);
    EXPECT_EQ(library.activeID(), *id);
}

TEST_F(Export, ImportReadsEnvelopesAndBareProfilesOnly) {
    struct Case {
        const char* text;
        bool imports;
    };
    const Case cases[] = {
        {R"({"encoding": {"audioKbps": 96}, "name": "Bare"})", true},
        {R"({"destinations": []})", true},
        {R"({"format": 3, "encoding": {}})", true},
        {R"({"format": "other", "destinations": []})", true},
        {R"({"format": "rurezov.profile", "version": 7, "profile": {"name": "Seven"}})", true},
        {R"({"format": "rurezov.profile", "version": 1, "profile": []})", false},
        {R"({"format": "rurezov.profile", "profile": {"encoding": {}}})", false},
        {R"({"format": "rurezov.profile", "version": "1", "profile": {}})", false},
        {R"({"format": "rurezov.profile", "version": 1, "encoding": {}})", false},
        {R"({"format": "other", "name": "Neither"})", false},
        {"{}", false},
        {"[]", false},
        {"[{\"encoding\": {}}]", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto imported = library.importProfile(bytesOf(c.text));
        ASSERT_TRUE(imported) << c.text;
        EXPECT_EQ(imported->has_value(), c.imports) << c.text;
    }
    EXPECT_EQ(library.entries().size(), 5u);
    EXPECT_EQ(library.entries()[0].name, "Bare");
    EXPECT_EQ(library.entries()[1].name, "Profile");
    EXPECT_EQ(library.entries()[4].name, "Seven");
    EXPECT_EQ(library.load(library.entries()[0].id)->encoding.audioKbps, 96);
}

TEST_F(Export, AStoredExportFileImports) {
    const std::string text =
        testing::readFile(std::filesystem::path(DIVEZUZ_FIXTURES_DIR) / "profiles" / "envelope.json");
    auto imported = library.importProfile(bytesOf(text));
    ASSERT_TRUE(imported && *imported);
    const StudioProfile p = *library.load(**imported);
    EXPECT_EQ(p.name, "Evening");
    EXPECT_NE(p.id, *Uuid::parse("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"));
    ASSERT_EQ(p.destinations.size(), 1u);
    EXPECT_EQ(p.destinations[0].serverURL, "rtmp://live.twitch.tv/app");
    EXPECT_NE(p.destinations[0].id, *Uuid::parse("2E6B0C1A-3F4D-4E5F-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(p.encoding, EncodingSettings{});
    EXPECT_EQ(p.recording, RecordingSettings{});
}

TEST_F(Export, FileExtensions) {
    EXPECT_EQ(ProfileLibrary::fileExtension, "divezuzprofile");
    EXPECT_EQ(ProfileLibrary::legacyFileExtensions.size(), 1u);
    EXPECT_EQ(ProfileLibrary::legacyFileExtensions[0], "rurezovprofile");
}

} // namespace
} // namespace divezuz
