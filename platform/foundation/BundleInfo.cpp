#include "platform/foundation/BundleInfo.h"

#include "platform/foundation/ResourceDirectory.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace divezuz {

BundleInfo BundleInfo::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    if (!parsed || !parsed->is_object()) return {};
    return BundleInfo(std::move(*parsed));
}

BundleInfo BundleInfo::main() {
    const auto file = resourcePath("bundle.json");
    return file ? load(*file) : BundleInfo();
}

std::optional<std::string> BundleInfo::string(std::string_view key) const {
    return json::asString(json::member(dictionary_, key) ? *json::member(dictionary_, key) : Json());
}

std::optional<std::string> BundleInfo::configured(std::string_view key) const {
    auto value = string(key);
    if (!value) return std::nullopt;
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view trimmed = *value;
    const auto first = trimmed.find_first_not_of(blanks);
    trimmed = first == std::string_view::npos ? std::string_view() : trimmed.substr(first);
    trimmed = trimmed.substr(0, trimmed.find_last_not_of(blanks) + 1);
    if (trimmed.empty() || trimmed.starts_with("$(")) return std::nullopt;
    return std::string(trimmed);
}

} // namespace divezuz
