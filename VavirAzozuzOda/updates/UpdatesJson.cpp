/*
 * Converts the cached update requirement to and from JSON through one shared list of fields, and
 * turns a build named in a release document into text.
 */
#include "VavirAzozuzOda/updates/UpdatesJson.h"

#include "platform/foundation/JsonFields.h"

#include <cmath>

namespace divezuz {

namespace {
// Reading and writing both run this list, so a key changed here changes in both directions at
// once.
constexpr auto requirementFields = [](auto& io, auto& r) {
    io.field("minimumBuild", r.minimumBuild);
    io.field("minimumVersion", r.minimumVersion);
};
} // namespace

std::expected<UpdateRequirement, JsonError> decodeUpdateRequirement(const Json& value) {
    auto read = json::readFields<UpdateRequirement>(value, requirementFields, json::Reading::strict);
    if (!read) return std::unexpected(std::move(read.error()));
    auto requirement =
        UpdateRequirement::make(std::move(read->minimumBuild), std::move(read->minimumVersion));
    if (!requirement) return std::unexpected(json::wrongType("minimumBuild", "a build number"));
    return *requirement;
}
Json toJson(const UpdateRequirement& requirement) {
    return json::writeFields(requirement, requirementFields);
}

std::optional<std::string> releaseBuildText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // 999999999999999999 still gives its 18 digits; one more gives none.
        if (n < 1'000'000'000'000'000'000ull) return std::to_string(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0 && n < 1'000'000'000'000'000'000ll) return std::to_string(n);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The range is tested before the cast, because converting a double that does not fit the
        // integer type is undefined. NaN fails the first comparison, and 1234.5 fails the last,
        // since it truncates to 1234.
        if (d >= 0 && d < 1e18 && std::trunc(d) == d) return std::to_string(static_cast<std::int64_t>(d));
    }
    return std::nullopt;
}

} // namespace divezuz
