/*
 * Builds a filter with a fallback name and reads and writes its numbers by key. Writing doesn't
 * check against the schema; the limits apply on reading.
 */
#include "VavirAzozuzOda/model/AudioFilterSpec.h"

namespace divezuz {

AudioFilterSpec::AudioFilterSpec(Uuid id, AudioFilterKind kind, std::optional<std::string> name, bool enabled,
                                 std::map<std::string, double, std::less<>> params,
                                 std::optional<Uuid> sidechainSourceID, std::optional<AudioUnitRef> audioUnit)
    : id(id), kind(kind), enabled(enabled), params(std::move(params)), sidechainSourceID(sidechainSourceID),
      audioUnit(std::move(audioUnit)) {
    // `name` is the parameter and `this->name` the member. The unit must be read through `this->`,
    // since the parameter has been moved from. A given but empty name is kept.
    if (name)
        this->name = std::move(*name);
    else if (this->audioUnit)
        this->name = this->audioUnit->name;
    else
        this->name = std::string(displayName(kind));
}

double AudioFilterSpec::value(std::string_view key) const {
    const AudioParamSpec* schema = findParameter(kind, key);
    auto it = params.find(key);
    if (!schema) return it != params.end() ? it->second : 0;
    // A gain stored as 45 reads as 30, while the map still holds 45.
    return schema->clamp(it != params.end() ? it->second : schema->defaultValue);
}

void AudioFilterSpec::set(std::string_view key, double number) {
    if (auto it = params.find(key); it != params.end())
        it->second = number;
    else
        params.emplace(std::string(key), number);
}

} // namespace divezuz
