/*
 * Takes each request down one of two paths: the built-in effect is created directly, while a
 * plug-in is looked up by its codes, tried out and then instantiated. Both end in a
 * HostedAudioUnit that owns the effect. Requests are handled one after another and the first error
 * ends the list. The asynchronous form runs this same work as a single pool job.
 */
#include "VavirAzozuzOda/audio/AudioUnitLoader.h"

#include "VavirAzozuzOda/audio/AudioUnitCatalog.h"
#include "VavirAzozuzOda/audio/Lv2Unit.h"
#include "VavirAzozuzOda/audio/PluginTrial.h"
#include "VavirAzozuzOda/audio/VoiceIsolationUnit.h"

#include "platform/dispatch/WorkerPool.h"

#include <algorithm>

namespace divezuz::AudioUnitLoader {

namespace {
std::expected<std::shared_ptr<HostedAudioUnit>, AudioUnitHostError> loadPlugin(const Request& request) {
    auto entry = AudioUnitCatalog::entry(request.description);
    if (!entry) return std::unexpected(AudioUnitHostError::of(AudioUnitHostError::Kind::notInstalled));
    // Each plug-in version proves itself in a child process before it runs in ours.
    if (auto failure = PluginTrial::run(entry->uri))
        return std::unexpected(AudioUnitHostError::instantiationFailed(*failure));
    // State is carried as bytes but handed to the plug-in as text. An absent state stays absent
    // instead of becoming an empty string.
    std::optional<std::string> state;
    if (request.state) state = std::string(request.state->begin(), request.state->end());
    auto unit =
        Lv2Unit::make(entry->uri, request.channelPreference, request.sampleRate, request.maxFrames, state);
    if (!unit) return std::unexpected(unit.error());
    if (request.prepare) request.prepare(**unit);
    // The unit reports which of the preferred channel counts it took, and the wrapper must be
    // given that count.
    const int channels = (*unit)->channels();
    return std::make_shared<HostedAudioUnit>(std::move(*unit), channels, request.maxFrames,
                                             request.sampleRate);
}

std::expected<std::shared_ptr<HostedAudioUnit>, AudioUnitHostError> loadOne(const Request& request) {
    if (request.description != kVoiceIsolation) return loadPlugin(request);
    // A one-channel effect: it only accepts a preference that offers one channel.
    if (std::find(request.channelPreference.begin(), request.channelPreference.end(), 1) ==
        request.channelPreference.end())
        return std::unexpected(AudioUnitHostError::of(AudioUnitHostError::Kind::unsupportedFormat));
    // The sample rate is the only input here, so a null result is reported as an unsupported
    // format.
    auto unit = VoiceIsolationUnit::make(request.sampleRate);
    if (!unit) return std::unexpected(AudioUnitHostError::of(AudioUnitHostError::Kind::unsupportedFormat));
    if (request.prepare) request.prepare(*unit);
    return std::make_shared<HostedAudioUnit>(std::move(unit), 1, request.maxFrames, request.sampleRate);
}
} // namespace

Result loadNow(const std::vector<Request>& requests) {
    // An empty request list succeeds with an empty result.
    std::vector<std::shared_ptr<HostedAudioUnit>> units;
    for (const Request& request : requests) {
        auto unit = loadOne(request);
        // Units of a list that fails are released here.
        if (!unit) return std::unexpected(unit.error());
        units.push_back(std::move(*unit));
    }
    return units;
}

void load(std::vector<Request> requests, std::function<void(Result)> completion) {
    // The job owns the requests and the callback, so the caller's own copies need not outlive this
    // call.
    WorkerPool::shared().async([requests = std::move(requests), completion = std::move(completion)] {
        completion(loadNow(requests));
    });
}

} // namespace divezuz::AudioUnitLoader
