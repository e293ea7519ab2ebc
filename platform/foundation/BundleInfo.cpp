#include "platform/foundation/BundleInfo.h"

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
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto dir = exe.parent_path();
    for (const auto& candidate : {dir / "bundle.json", dir / "resources" / "bundle.json",
                                  dir.parent_path() / "resources" / "bundle.json"}) {
        if (std::filesystem::exists(candidate, ec)) return load(candidate);
    }
    return {};
}

std::optional<std::string> BundleInfo::string(std::string_view key) const {
    return json::asString(json::member(dictionary_, key) ? *json::member(dictionary_, key) : Json());
}

} // namespace divezuz
