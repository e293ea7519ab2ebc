/*
 * Checks a gate that can demand an update before going live, mostly with tables of input and
 * expected result. A release document is parsed into a fetch outcome, resolve combines that with
 * the cached requirement, and status compares the result with the installed build. Documents from
 * outside are read leniently and cached copies strictly. Missing or unreadable build information
 * leaves the gate open.
 */
#include "VavirAzozuzOda/updates/ForcedUpdate.h"
#include "VavirAzozuzOda/updates/ReleaseDocument.h"
#include "VavirAzozuzOda/updates/UpdatesJson.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

using Outcome = ForcedUpdate::FetchOutcome;
using UpdateStatus = ForcedUpdate::Status;

// Dereferences the result of make directly, so it may be called with valid build numbers only.
UpdateRequirement req(std::string build, std::optional<std::string> version = std::nullopt) {
    return *UpdateRequirement::make(std::move(build), std::move(version));
}

} // namespace

TEST(ForcedUpdate, BuildNumbersAndDisplayVersions) {
    struct Case {
        std::string text;
        // Empty means that the text must be refused as a build number.
        std::optional<std::vector<std::uint64_t>> components;
    };
    // One to four parts of plain digits, each at most 18 digits long; leading zeros are dropped,
    // so 007 is 7. The 19-digit row would still fit 64 bits, which shows that the limit is on the
    // digits.
    const Case builds[] = {
        {"42", {{42}}},
        {"1.2.3.4", {{1, 2, 3, 4}}},
        {"007", {{7}}},
        {"999999999999999999", {{999999999999999999ull}}},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1a", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"1234567890123456789", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt}, // a full-width digit one
        {"1\r\n", std::nullopt},
        {"1\xCC\x81", std::nullopt}, // a digit with a combining accent: one character, not a digit
    };
    for (const auto& c : builds)
        EXPECT_EQ(ForcedUpdate::buildComponents(c.text), c.components) << "\"" << c.text << "\"";

    // Display versions also have up to four parts, but with at most four digits each: 9999 passes
    // and 10000 does not.
    for (std::string valid : {"2", "2.0", "10.15.7.1", "9999"})
        EXPECT_TRUE(ForcedUpdate::isDisplayVersion(valid)) << valid;
    for (std::string invalid : {"2.0-beta", "10000", "1.2.3.4.5", "v2", "", "2."})
        EXPECT_FALSE(ForcedUpdate::isDisplayVersion(invalid)) << invalid;
}

TEST(ForcedUpdate, OlderBuildsAndTheStatusTheyGive) {
    struct Older {
        std::string installed, required;
        // Three results: older, not older, or empty when one of the two builds can't be read.
        std::optional<bool> older;
    };
    // Parts are compared as numbers, so 1.2 is older than 1.10 because 2 < 10. Missing parts count
    // as 0, which makes 1.2 and 1.2.0 equal.
    const Older olders[] = {
        {"1.2", "1.10", true}, {"1.2", "1.2.0", false},   {"1.2.0", "1.2", false},  {"2", "10", true},
        {"1.9.9", "2", true},  {"1a", "2", std::nullopt}, {"2", "x", std::nullopt}, {"10", "2", false},
    };
    for (const auto& c : olders)
        EXPECT_EQ(ForcedUpdate::isOlder(c.installed, c.required), c.older)
            << c.installed << " vs " << c.required;

    const auto minimum = req("100", "3.1");
    struct StatusCase {
        std::optional<std::string> installed;
        std::optional<UpdateRequirement> requirement;
        bool busy;
        UpdateStatus::Kind kind;
    };
    // Without a requirement or a readable installed build the status is ok, and a build equal to
    // the minimum passes. Busy turns required into deferred.
    const StatusCase statuses[] = {
        {"99", std::nullopt, false, UpdateStatus::Kind::ok},
        {std::nullopt, minimum, false, UpdateStatus::Kind::ok},
        {"not a build", minimum, false, UpdateStatus::Kind::ok},
        {"100", minimum, false, UpdateStatus::Kind::ok},
        {"99", minimum, false, UpdateStatus::Kind::required},
        {"99", minimum, true, UpdateStatus::Kind::deferred},
    };
    for (const auto& c : statuses) {
        auto status = ForcedUpdate::status(c.installed, c.requirement, c.busy);
        EXPECT_EQ(status.kind, c.kind) << c.installed.value_or("none");
        // Deferred refuses to go live just as required does, and both carry the requirement.
        EXPECT_EQ(status.refusesGoLive(), c.kind != UpdateStatus::Kind::ok);
        EXPECT_EQ(status.requirement.has_value(), c.kind != UpdateStatus::Kind::ok);
        // The expectation above does not stop the test, so an empty optional must not be
        // dereferenced here.
        if (status.requirement) {
            EXPECT_EQ(*status.requirement, minimum);
        }
    }
}

TEST(ForcedUpdate, ReleaseDocumentsAreReadLeniently) {
    struct Case {
        std::string json;
        Outcome outcome;
    };
    // Three results to keep apart: text that isn't a JSON object fails, an object without a usable
    // minimum is fetched with no requirement, and an unusable version is dropped while its build
    // stays. Whole numbers such as 1234.0 count as builds; 1e18 has 19 digits and does not.
    const Case cases[] = {
        {"not json", Outcome::failed()},
        {"[1]", Outcome::failed()},
        {"\"57\"", Outcome::failed()},
        {"{}", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": 57})", Outcome::fetched(req("57"))},
        {R"({"minimumBuild": 1234.0})", Outcome::fetched(req("1234"))},
        {R"({"minimumBuild": "1.2", "minimumVersion": "3.0"})", Outcome::fetched(req("1.2", "3.0"))},
        {R"({"minimumBuild": 57.5})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": -3})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": true})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": null})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": 1000000000000000000})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": 1e18})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": "57a"})", Outcome::fetched(std::nullopt)},
        {R"({"minimumBuild": "57", "minimumVersion": "3.0-beta"})", Outcome::fetched(req("57"))},
        {R"({"minimumBuild": "57", "minimumVersion": 3})", Outcome::fetched(req("57"))},
        {R"({"minimumBuild": "57", "latestBuild": "80", "other": [1]})", Outcome::fetched(req("57"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForcedUpdate::outcome(c.json), c.outcome) << c.json;

    // The updater's part of the same document; the gate never looks at it.
    EXPECT_EQ(readLatestRelease(R"({"latestBuild": 80, "latestVersion": "2.1"})"),
              (LatestRelease{"80", "2.1"}));
    // A bad version is left out without losing the build.
    EXPECT_EQ(readLatestRelease(R"({"latestBuild": "80", "latestVersion": "2.1-rc"})"),
              (LatestRelease{"80", {}}));
    // Without a readable latest build there is no release at all.
    EXPECT_FALSE(readLatestRelease(R"({"minimumBuild": "57"})"));
    EXPECT_FALSE(readLatestRelease(R"({"latestBuild": "eighty"})"));
}

TEST(ForcedUpdate, CachedCopiesAreReadStrictly) {
    const auto full = req("57", "3.1");
    // The cached form stores the build as text and leaves out an absent version.
    EXPECT_EQ(toJson(full).dump(), R"({"minimumBuild":"57","minimumVersion":"3.1"})");
    EXPECT_EQ(toJson(req("57")).dump(), R"({"minimumBuild":"57"})");
    EXPECT_EQ(decodeUpdateRequirement(toJson(full)), full);

    // A version that is text but malformed is dropped, and null counts as absent.
    EXPECT_EQ(decodeUpdateRequirement(Json{{"minimumBuild", "57"}, {"minimumVersion", "3.x"}}), req("57"));
    EXPECT_EQ(decodeUpdateRequirement(Json{{"minimumBuild", "57"}, {"minimumVersion", nullptr}, {"x", 1}}),
              req("57"));
    // Stricter than the release document: a numeric build or a numeric version rejects the whole
    // copy, where the document accepts the first and ignores the second.
    for (const Json& bad : {Json{{"minimumBuild", "5x"}}, Json{{"minimumBuild", 57}}, Json::object(),
                            Json("57"), Json{{"minimumBuild", "57"}, {"minimumVersion", 3}}})
        EXPECT_FALSE(decodeUpdateRequirement(bad)) << bad.dump();
}

TEST(ForcedUpdate, ResolveAndThrottle) {
    const auto cached = req("57");
    // A failed fetch keeps what is cached. A successful one replaces it, even with nothing, so a
    // withdrawn requirement is lifted.
    EXPECT_EQ(ForcedUpdate::resolve(Outcome::failed(), cached), cached);
    EXPECT_EQ(ForcedUpdate::resolve(Outcome::failed(), std::nullopt), std::nullopt);
    EXPECT_EQ(ForcedUpdate::resolve(Outcome::fetched(std::nullopt), cached), std::nullopt);
    EXPECT_EQ(ForcedUpdate::resolve(Outcome::fetched(req("60")), cached), req("60"));

    using R = ForcedUpdate::CheckReason;
    const Date last{1000};
    struct Case {
        R reason;
        std::optional<Date> last;
        double after;
        bool check;
    };
    // Becoming active checks again once 1800 seconds have passed, with the boundary included. A
    // last check 5 seconds in the future does not trigger one; launch and timer ignore the
    // interval.
    const Case cases[] = {
        {R::becameActive, std::nullopt, 0, true},
        {R::becameActive, last, 1799, false},
        {R::becameActive, last, 1800, true},
        {R::becameActive, last, -5, false},
        {R::launch, last, 1, true},
        {R::timer, last, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForcedUpdate::shouldCheck(c.reason, c.last, last.addingTimeInterval(c.after)), c.check)
            << static_cast<int>(c.reason) << " after " << c.after;
}
