/*
 * Splits the command line in two: the shell's switches are parsed here, and the remaining
 * arguments are collected in forModel for parseLaunchOptions. One pass goes over the arguments,
 * and the lambdas value, flag and text cover the forms an option can take. The first error ends
 * the parsing. The model's parser runs after the loop, so its errors appear only when the shell's
 * own switches have passed.
 */
#include "app/shell/LaunchArguments.h"

#include <charconv>
#include <cmath>

namespace divezuz::shell {

namespace {

// Accepts the text only if the whole of it is one finite number: "2.5" gives 2.5, while "2.5s",
// "+2", "inf" and empty text give nullopt. Negative numbers pass, so a caller that cannot use them
// has to check. from_chars ignores the locale, so the decimal sign is a point.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

LaunchArgumentError refuse(std::string_view option, std::string_view why) {
    return {std::string(option) + ": " + std::string(why)};
}

} // namespace

// Nothing ties this text to the parser below: a new switch has to be added in both.
std::string usageText() {
    return "Usage: divezuz [options]\n"
           "  --fresh                  start with throw-away settings and documents\n"
           "  --fresh-root PATH        where a fresh run keeps its folder\n"
           "  --scenario PATH          run a test scenario\n"
           "  --route NAME             open a screen at start (settings panes, pickers, onboarding)\n"
           "  --fake-live[=TEXT]       show the live state without streaming\n"
           "  --force-preview          keep previews running while the window is covered\n"
           "  --stats-file PATH        --trust-ca PATH   --no-activate\n"
           "  --snapshot-dir PATH      --snapshot-delay SECONDS   --snapshot-name NAME\n"
           "  --update-feed URL        --frame-dump-dir PATH      --frame-dump-times T,T,...\n"
           "  --rehearsal-cert PATH    -DivezuzAnalyticsDebug\n";
}

std::expected<StudioLaunch, LaunchArgumentError>
parseStudioArguments(std::span<const std::string_view> args) {
    StudioLaunch launch;
    // What the model reads goes to its own parser, the rest is handled here.
    std::vector<std::string_view> forModel;
    // The model's parser gets the program name in front, laid out as in argv.
    if (!args.empty()) {
        forModel.push_back(args[0]);
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Compared whole, before any split at "=", so "-DivezuzAnalyticsDebug=1" does not match
        // and goes to the model's parser.
        if (arg == "-DivezuzAnalyticsDebug") {
            launch.shell.analyticsDebug = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Only the first "=" splits: "--update-feed=a=b" gives the value "a=b". An argument
        // without the leading dashes stays whole.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Taking the value from the next argument moves i on, so the loop skips it; call this at
        // most once per option. The next argument is taken as it stands, even with leading dashes:
        // "--stats-file --no-activate" stores "--no-activate" as the path.
        auto value = [&]() -> std::expected<std::string, LaunchArgumentError> {
            if (inlineValue) {
                if (inlineValue->empty()) {
                    return std::unexpected(refuse(name, "needs a value"));
                }
                return std::string(*inlineValue);
            }
            if (i + 1 >= args.size()) {
                return std::unexpected(refuse(name, "needs a value"));
            }
            return std::string(args[++i]);
        };
        // Even an empty inline value is refused, as in "--no-activate=".
        auto flag = [&](bool& field) -> std::expected<void, LaunchArgumentError> {
            if (inlineValue) {
                return std::unexpected(refuse(name, "takes no value"));
            }
            field = true;
            return {};
        };
        auto text = [&](std::optional<std::string>& field) -> std::expected<void, LaunchArgumentError> {
            auto v = value();
            if (!v) {
                return std::unexpected(v.error());
            }
            field = std::move(*v);
            return {};
        };

        // Starts as success, so a branch that leaves it alone counts as handled; the branches that
        // call value() themselves return their errors directly.
        std::expected<void, LaunchArgumentError> handled;
        // In "--fake-live hello" the second word is not the text; it is read as an argument of its
        // own.
        if (name == "--fake-live") {
            // The text is optional and only ever comes after "=": "--fake-live=" still turns it on.
            launch.model.fakeLive = std::string(inlineValue.value_or(""));
        } else if (name == "--no-activate") {
            handled = flag(launch.shell.noActivate);
        } else if (name == "--force-preview") {
            handled = flag(launch.shell.forcePreview);
        } else if (name == "--stats-file") {
            handled = text(launch.shell.statsFile);
        } else if (name == "--trust-ca") {
            handled = text(launch.shell.trustCAPath);
        } else if (name == "--snapshot-dir") {
            handled = text(launch.shell.snapshotDir);
        } else if (name == "--snapshot-name") {
            handled = text(launch.shell.snapshotName);
        } else if (name == "--update-feed") {
            handled = text(launch.shell.updateFeed);
        } else if (name == "--frame-dump-dir") {
            handled = text(launch.shell.frameDumpDir);
        } else if (name == "--rehearsal-cert") {
            handled = text(launch.shell.rehearsalCertPath);
        } else if (name == "--snapshot-delay") {
            auto v = value();
            if (!v) {
                return std::unexpected(v.error());
            }
            auto seconds = parseNumber(*v);
            // Zero is accepted; "-1" is refused with the same message as a word.
            if (!seconds || *seconds < 0) {
                return std::unexpected(refuse(name, "needs a number of seconds"));
            }
            launch.shell.snapshotDelay = *seconds;
        } else if (name == "--frame-dump-times") {
            auto v = value();
            if (!v) {
                return std::unexpected(v.error());
            }
            std::string_view rest = *v;
            // Each turn cuts one number off the front: "1,2.5" gives 1, then 2.5, where no comma
            // is left and substr takes the rest. An empty piece is no number, so "1,,2" and "1,"
            // are refused. Giving the option twice adds to the list instead of replacing it.
            while (true) {
                auto comma = rest.find(',');
                auto time = parseNumber(rest.substr(0, comma));
                if (!time) {
                    return std::unexpected(refuse(name, "needs numbers separated by commas"));
                }
                launch.shell.frameDumpTimes.push_back(*time);
                if (comma == std::string_view::npos) {
                    break;
                }
                rest.remove_prefix(comma + 1);
            }
        } else {
            // --fresh, --fresh-root, --scenario, --route, and whatever is unknown: the model's
            // parser accepts the first four and refuses the rest.
            forModel.push_back(arg);
            // The value travels with its option, so the loop cannot mistake it for a shell switch.
            // With nothing after it, the option goes alone and the model's parser has to deal with
            // the missing value.
            if (!inlineValue && name != "--fresh" && i + 1 < args.size() &&
                (name == "--fresh-root" || name == "--scenario" || name == "--route")) {
                forModel.push_back(args[++i]);
            }
        }
        if (!handled) {
            return std::unexpected(handled.error());
        }
    }
    auto model = parseLaunchOptions(std::span<const std::string_view>(forModel));
    if (!model) {
        return std::unexpected(LaunchArgumentError{model.error().message()});
    }
    // The assignment below replaces the whole of launch.model, including the fakeLive set in the
    // loop, so that is kept aside and put back.
    std::optional<std::string> fakeLive = launch.model.fakeLive;
    launch.model = std::move(*model);
    launch.model.fakeLive = std::move(fakeLive);
    return launch;
}

// The views point into argv's strings, which must stay valid during the call.
std::expected<StudioLaunch, LaunchArgumentError> parseStudioArguments(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parseStudioArguments(std::span<const std::string_view>(args));
}

} // namespace divezuz::shell
