#pragma once
/// One LV2 plug-in instance as a hosted effect: audio ports connected per chunk, control inputs
/// copied from atomic cells before every run, atom ports given empty sequences, latency read from
/// the port that reports it, slow jobs handed to a worker thread.

#include "VavirAzozuzOda/audio/AudioUnitHostError.h"
#include "VavirAzozuzOda/audio/HostedUnitBackend.h"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// One control input as the editors see it; `address` is the port index.
struct AudioUnitParameterInfo {
    std::uint64_t address = 0;
    std::string identifier;
    std::string name;
    std::string unit;
    float minValue = 0;
    float maxValue = 1;
    float defaultValue = 0;
    friend bool operator==(const AudioUnitParameterInfo&, const AudioUnitParameterInfo&) = default;
};

class Lv2Unit final : public HostedUnitBackend {
public:
    /// Instantiates `uri` for the first channel count of `preference` that its audio ports match,
    /// restores `state` (Turtle) when given, and learns its latency from one silent block.
    static std::expected<std::unique_ptr<Lv2Unit>, AudioUnitHostError>
    make(const std::string& uri, const std::vector<int>& preference, double sampleRate, int maxFrames,
         const std::optional<std::string>& state);
    ~Lv2Unit() override;

    int render(const float* const* in, float* const* out, int frames, std::int64_t sampleTime) override;
    int maxFramesToRender() const override { return maxFrames_; }
    double latencySeconds() const override { return latencyFrames_ / sampleRate_; }
    void reset() override { resetRequest_.store(true, std::memory_order_release); }
    /// Clamped to the parameter's range; unknown addresses are ignored.
    void setParameter(std::uint64_t address, float value) override;

    int channels() const { return channels_; }
    const std::string& uri() const { return uri_; }
    const std::vector<AudioUnitParameterInfo>& parameters() const { return parameters_; }
    std::optional<float> parameterValue(std::uint64_t address) const;
    /// The port indices of every control input and output, for editors.
    std::vector<std::uint32_t> controlPorts() const;
    /// A control input's value, or what a control output held after the latest run.
    std::optional<float> controlValue(std::uint32_t index) const;
    /// The full state in Turtle (port values and the plug-in's own state). Control side.
    std::optional<std::string> saveState();

private:
    struct Port;
    struct Features;
    Lv2Unit() = default;
    static std::expected<std::unique_ptr<Lv2Unit>, AudioUnitHostError>
    instantiate(const std::string& uri, const std::vector<int>& preference, double sampleRate, int maxFrames,
                const std::optional<std::string>& state);
    bool connectFixedPorts();

    std::string uri_;
    const void* plugin_ = nullptr; // const LilvPlugin*
    void* instance_ = nullptr;     // LilvInstance*
    double sampleRate_ = 48'000;
    int maxFrames_ = 1024;
    int channels_ = 2;
    double latencyFrames_ = 0;
    std::vector<std::uint32_t> audioIn_, audioOut_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::vector<AudioUnitParameterInfo> parameters_;
    std::atomic<bool> resetRequest_{false};
    std::unique_ptr<Features> features_;
};

} // namespace divezuz
