#include "app/model/LaunchOptions.h"

#include <fmt/format.h>

#include <vector>

namespace divezuz {

std::string LaunchOptionsError::message() const {
    switch (kind) {
    case Kind::unknown:
        return fmt::format("Unknown option {}", option);
    case Kind::missingValue:
        return fmt::format("The option {} needs a value", option);
    case Kind::emptyValue:
        return fmt::format("The option {} needs a value that is not empty", option);
    }
    return {};
}

std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(std::span<const std::string_view> args) {
    LaunchOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        auto value = [&]() -> std::expected<std::string, LaunchOptionsError> {
            std::string_view text;
            if (inlineValue) {
                text = *inlineValue;
            } else {
                if (i + 1 >= args.size())
                    return std::unexpected(
                        LaunchOptionsError{std::string(name), LaunchOptionsError::Kind::missingValue});
                text = args[++i];
            }
            if (text.empty())
                return std::unexpected(
                    LaunchOptionsError{std::string(name), LaunchOptionsError::Kind::emptyValue});
            return std::string(text);
        };
        if (name == "--fresh" && !inlineValue) {
            options.fresh = true;
            continue;
        }
        std::optional<std::string>* text = nullptr;
        std::optional<std::filesystem::path>* path = nullptr;
        if (name == "--fake-live")
            text = &options.fakeLive;
        else if (name == "--route")
            text = &options.route;
        else if (name == "--fresh-root")
            path = &options.freshRoot;
        else if (name == "--scenario")
            path = &options.scenarioPath;
        else
            return std::unexpected(LaunchOptionsError{std::string(arg), LaunchOptionsError::Kind::unknown});
        auto v = value();
        if (!v) return std::unexpected(v.error());
        if (text)
            *text = std::move(*v);
        else
            *path = std::filesystem::path(*v);
    }
    return options;
}

std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    return parseLaunchOptions(std::span<const std::string_view>(args));
}

} // namespace divezuz
