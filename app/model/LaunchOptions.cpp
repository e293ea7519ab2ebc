/*
 * Turns the command line into a LaunchOptions value and answers the start-up questions that depend
 * on it. One table, optionRows, drives both the parser and the usage text: parseLaunchOptions
 * finds the row of each argument, then setSwitch or store fills the matching field. The first
 * refusal ends parsing, so a caller gets complete options or one error. The route and view-state
 * functions at the end read the parsed result, and isScriptedRun decides there between the user's
 * own state and a separate store.
 */
#include "app/model/LaunchOptions.h"

#include "platform/foundation/UserDefaults.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <set>

namespace divezuz {
namespace {

// Chooses the check that store applies and the placeholder that usageLine prints. text and path
// differ only in the placeholder; the field's type is picked by name in store.
enum class ValueKind { none, text, path, seconds, times, renderer };

/// Who an option is for: users see theirs in the usage, the developer and test switches are listed
/// apart under "For testing".
enum class Audience { user, testing };

struct OptionRow {
    std::string_view name;
    ValueKind value;
    std::string_view help;
    Audience audience = Audience::testing;
    /// A one-letter spelling beside the long one, e.g. "-h".
    std::string_view shortName = {};
};

// A new row also needs its branch in setSwitch or, for text and path, in store. Without one the
// option would be accepted and listed but set nothing.
constexpr OptionRow optionRows[] = {
    {"--help", ValueKind::none, "print this usage and exit", Audience::user, "-h"},
    {"--scenario", ValueKind::path, "run a test scenario without a window"},
    {"--fresh", ValueKind::none, "start with throw-away settings and documents"},
    {"--route", ValueKind::text, "open a screen at start (settings pages, pickers, onboarding)"},
    {"--stats-file", ValueKind::text, "the statistics log of a scenario"},
    {"--trust-ca", ValueKind::text, "a certificate authority for test servers"},
    {"--no-activate", ValueKind::none, "do not bring the window to the front"},
    {"--fake-live", ValueKind::text, "show the live state without streaming"},
    {"--force-preview", ValueKind::none, "keep previews running while the window is covered"},
    {"--fresh-root", ValueKind::path, "where a fresh run keeps its folder"},
    {"--snapshot-dir", ValueKind::text, "where snapshots go"},
    {"--snapshot-delay", ValueKind::seconds, "seconds before the snapshot"},
    {"--snapshot-name", ValueKind::text, "the snapshot's name"},
    {"--update-feed", ValueKind::text, "another update feed"},
    {"--frame-dump-dir", ValueKind::text, "where frame dumps go"},
    {"--rehearsal-cert", ValueKind::text, "a certificate for rehearsal servers"},
    {"--frame-dump-times", ValueKind::times, "when to dump frames, in seconds"},
    {"--renderer", ValueKind::renderer, "what draws the pictures: auto, cpu or gpu (over the setting)",
     Audience::user},
};

// It begins with a single dash and has no row in the table, so the parser and the usage text each
// handle it by name.
constexpr std::string_view analyticsDebugSwitch = "-DivezuzAnalyticsDebug";

// The whole text has to be one number: "6s" stops at the "s" and is refused. "inf" and "nan" do
// parse, which is why isfinite is asked as well.
std::optional<double> finiteNumber(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Copies the name, so the error stays valid after the argument views are gone.
LaunchOptionsError refuse(LaunchOptionsError::Kind kind, std::string_view option) {
    return LaunchOptionsError{kind, std::string(option)};
}

std::expected<void, LaunchOptionsError> store(LaunchOptions& o, std::string_view name, ValueKind kind,
                                              std::string_view value) {
    using K = LaunchOptionsError::Kind;
    // The fake-live text is never read, so an empty one still turns it on; nothing else is usable empty.
    if (value.empty() && name != "--fake-live") return std::unexpected(refuse(K::emptyValue, name));
    // --snapshot-delay is the one row of this kind, so the field is set without looking at the
    // name.
    if (kind == ValueKind::seconds) {
        auto seconds = finiteNumber(value);
        if (!seconds || *seconds < 0) return std::unexpected(refuse(K::notANumber, name));
        o.snapshotDelay = *seconds;
        return {};
    }
    if (kind == ValueKind::times) {
        // "0.5,2" stores 0.5 up to the comma at index 3, then starts again at 4, finds no further
        // comma and stores 2. An empty piece, as in "1,,2" or "1,", is not a number and refuses
        // the whole option.
        for (std::size_t start = 0;;) {
            auto comma = value.find(',', start);
            auto time = finiteNumber(value.substr(start, comma == value.npos ? value.npos : comma - start));
            if (!time) return std::unexpected(refuse(K::notANumber, name));
            o.frameDumpTimes.push_back(*time);
            if (comma == value.npos) return {};
            start = comma + 1;
        }
    }
    // The comparison is exact, so "GPU" is refused.
    if (kind == ValueKind::renderer) {
        if (value == "auto")
            o.renderer = RendererPreference::automatic;
        else if (value == "cpu")
            o.renderer = RendererPreference::cpu;
        else if (value == "gpu")
            o.renderer = RendererPreference::gpu;
        else
            return std::unexpected(refuse(K::notARenderer, name));
        return {};
    }
    std::string text(value);
    // name is the long spelling from the table row, not the raw argument, so these comparisons
    // need no short forms or "=value" endings.
    if (name == "--scenario")
        o.scenarioPath = std::filesystem::path(text);
    else if (name == "--fresh-root")
        o.freshRoot = std::filesystem::path(text);
    else if (name == "--route")
        o.route = text;
    else if (name == "--stats-file")
        o.statsFile = text;
    else if (name == "--trust-ca")
        o.trustCAPath = text;
    else if (name == "--fake-live")
        o.fakeLive = text;
    else if (name == "--snapshot-dir")
        o.snapshotDir = text;
    else if (name == "--snapshot-name")
        o.snapshotName = text;
    else if (name == "--update-feed")
        o.updateFeed = text;
    else if (name == "--frame-dump-dir")
        o.frameDumpDir = text;
    else if (name == "--rehearsal-cert")
        o.rehearsalCertPath = text;
    return {};
}

void setSwitch(LaunchOptions& o, std::string_view name) {
    if (name == "--help")
        o.help = true;
    else if (name == "--fresh")
        o.fresh = true;
    else if (name == "--no-activate")
        o.noActivate = true;
    else if (name == "--force-preview")
        o.forcePreview = true;
}

} // namespace

std::string LaunchOptionsError::message() const {
    // There is no default case, so a compiler can warn when a new Kind has no text. The return
    // after the switch serves values outside the enum.
    switch (kind) {
    case Kind::unknown:
        return fmt::format("Unknown option {}", option);
    case Kind::repeated:
        return fmt::format("The option {} is given more than once", option);
    case Kind::missingValue:
        return fmt::format("The option {} needs a value", option);
    case Kind::emptyValue:
        return fmt::format("The option {} needs a value that is not empty", option);
    case Kind::unexpectedValue:
        return fmt::format("The option {} takes no value", option);
    case Kind::notARenderer:
        return fmt::format("The option {} takes auto, cpu or gpu", option);
    case Kind::notANumber:
        return fmt::format("The option {} needs finite numbers of seconds, not below zero for a delay",
                           option);
    }
    return {};
}

std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(std::span<const std::string_view> args) {
    using K = LaunchOptionsError::Kind;
    LaunchOptions options;
    // Holds the long names from the table, so "-h --help" counts as a repeat although the two
    // arguments differ.
    std::set<std::string_view> seen;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Only the first "=" splits, so "--update-feed=a=b" gives the value "a=b". Arguments with
        // a single dash are not split at all.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Compared as a whole argument; with "=1" added it matches neither this nor a row and is
        // refused as unknown.
        if (arg == analyticsDebugSwitch) {
            if (!seen.insert(analyticsDebugSwitch).second) return std::unexpected(refuse(K::repeated, arg));
            options.analyticsDebug = true;
            continue;
        }
        const OptionRow* row = nullptr;
        for (const auto& r : optionRows)
            if (r.name == name || (!r.shortName.empty() && r.shortName == arg)) row = &r;
        if (!row) return std::unexpected(refuse(K::unknown, arg));
        if (!seen.insert(row->name).second) return std::unexpected(refuse(K::repeated, row->name));
        if (row->value == ValueKind::none) {
            if (inlineValue) return std::unexpected(refuse(K::unexpectedValue, row->name));
            setSwitch(options, row->name);
            continue;
        }
        std::string_view value;
        // The inline form may begin with dashes: "--snapshot-name=--x" gives the value "--x",
        // which the separate form below would refuse.
        if (inlineValue) {
            value = *inlineValue;
        } else {
            // "--route --fresh" is a forgotten value, not a route named "--fresh".
            if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
                return std::unexpected(refuse(K::missingValue, row->name));
            // Moving i on keeps the value from being read as the next option. A single leading
            // dash is let through, so "--snapshot-delay -1" gets as far as store and is refused
            // there as below zero.
            value = args[++i];
        }
        if (auto stored = store(options, row->name, row->value, value); !stored)
            return std::unexpected(stored.error());
    }
    return options;
}

// The views point into argv and args lives only for this call. That is enough, because the options
// and errors returned hold their own strings.
std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    return parseLaunchOptions(std::span<const std::string_view>(args));
}

namespace {

std::string usageLine(const OptionRow& row) {
    std::string_view placeholder;
    switch (row.value) {
    case ValueKind::none:
        break;
    case ValueKind::text:
        placeholder = " TEXT";
        break;
    case ValueKind::path:
        placeholder = " PATH";
        break;
    case ValueKind::seconds:
        placeholder = " SECONDS";
        break;
    case ValueKind::times:
        placeholder = " S,S,...";
        break;
    case ValueKind::renderer:
        placeholder = " auto|cpu|gpu";
        break;
    }
    // The spelling is padded to 28 columns: "-h, --help" has 10 characters and gets 18 spaces. The
    // longest one in the table, "--frame-dump-times S,S,...", has 26. A longer one than 28 would
    // not be cut but would push its help text to the right.
    std::string spelling = row.shortName.empty()
                               ? fmt::format("{}{}", row.name, placeholder)
                               : fmt::format("{}, {}{}", row.shortName, row.name, placeholder);
    return fmt::format("  {:<28}{}\n", spelling, row.help);
}

} // namespace

std::string launchUsage() {
    std::string text = "Usage: divezuz [options], each as --name value or --name=value\n\nOptions:\n";
    // Two passes over the table group the options by audience and keep the table's order within
    // each group.
    for (const auto& row : optionRows)
        if (row.audience == Audience::user) text += usageLine(row);
    text += "\nFor testing:\n";
    for (const auto& row : optionRows)
        if (row.audience == Audience::testing) text += usageLine(row);
    text += fmt::format("  {:<28}{}\n", analyticsDebugSwitch, "usage statistics in debug mode");
    return text;
}

// The views in the result point at string literals, so it may outlive the argument. A route that
// is not in the table opens nothing, yet still makes the run a scripted one, since isScriptedRun
// only asks whether a route was given.
RouteEffect routeEffect(const std::optional<std::string>& route) {
    struct Row {
        std::string_view route;
        RouteEffect effect;
    };
    static const Row rows[] = {
        {"onboarding", {"general", LaunchSheet::onboarding}},
        {"settings", {"general", {}}},
        {"settingsGeneral", {"general", {}}},
        {"settingsOutput", {"output", {}}},
        {"settingsAudio", {"audio", {}}},
        {"settingsRecording", {"recording", {}}},
        {"hotkeys", {"hotkeys", {}}},
        {"accounts", {"accounts", {}}},
        {"settingsAdvanced", {"advanced", {}}},
        {"testServers", {"advanced", {}}},
        {"settingsPrivacy", {"privacy", {}}},
        {"about", {"about", {}}},
        {"browserSheet", {"general", LaunchSheet::browserSource}},
        {"cameraPicker", {"general", LaunchSheet::cameraPicker}},
        {"appAudioPicker", {"general", LaunchSheet::appAudioPicker}},
        {"zaduda", {"general", LaunchSheet::zaduda}},
        {"zadudaEmpty", {"general", LaunchSheet::zadudaEmpty}},
    };
    if (route)
        for (const auto& row : rows)
            if (row.route == *route) return row.effect;
    return {};
}

bool showsOnboardingAtStart(const LaunchOptions& launch, bool onboardingDone) {
    // This comes first, so completed onboarding stays closed even with "--route onboarding".
    if (onboardingDone) return false;
    if (!launch.isScriptedRun()) return true;
    return routeEffect(launch.route).sheet == LaunchSheet::onboarding;
}

// Only works out the path and touches no file; the emptying is left to openViewDefaults.
std::filesystem::path viewDefaultsPath(const LaunchOptions& launch) {
    auto standard = UserDefaults::defaultPath();
    if (!launch.isScriptedRun()) return standard;
    return standard.parent_path() / "rurezov.fresh.view.json";
}

std::unique_ptr<UserDefaults> openViewDefaults(const LaunchOptions& launch) {
    auto path = viewDefaultsPath(launch);
    // The old file has to go before UserDefaults is made on that path, so view state from an
    // earlier scripted run is not picked up. The same isScriptedRun test chose the path, so the
    // user's own file is not the one removed.
    if (launch.isScriptedRun()) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return std::make_unique<UserDefaults>(path);
}

} // namespace divezuz
