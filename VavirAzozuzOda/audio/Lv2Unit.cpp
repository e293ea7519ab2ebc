/*
 * Builds a playable effect from an LV2 plug-in and runs it block by block. `make` calls
 * `instantiate`, which sorts the ports by kind, allocates their buffers, starts the worker and
 * restores a state, then measures latency in a throwaway second instance. Each control port has an
 * atomic cell that other threads use and a plain float that the plug-in is connected to; `render`
 * copies between the two around every run. Instantiating, saving and destroying hold the shared
 * world's lock, while `render` does not take it.
 */
#include "VavirAzozuzOda/audio/Lv2Unit.h"

#include "VavirAzozuzOda/audio/Lv2Worker.h"
#include "VavirAzozuzOda/audio/Lv2World.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

namespace {
// Bytes per atom port, header included. It is allocated as 8192 / 8 = 1024 64-bit words, which
// gives the 8-byte alignment atoms need.
constexpr std::size_t kAtomCapacity = 8192;

/// The nodes the host asks lilv about, made once.
struct Nodes {
    LilvNode *audio, *control, *atom, *cv, *input, *output, *reportsLatency, *latency, *unit,
        *connectionOptional;
    explicit Nodes(LilvWorld* w)
        : audio(lilv_new_uri(w, LV2_CORE__AudioPort)), control(lilv_new_uri(w, LV2_CORE__ControlPort)),
          atom(lilv_new_uri(w, LV2_ATOM__AtomPort)), cv(lilv_new_uri(w, LV2_CORE__CVPort)),
          input(lilv_new_uri(w, LV2_CORE__InputPort)), output(lilv_new_uri(w, LV2_CORE__OutputPort)),
          reportsLatency(lilv_new_uri(w, LV2_CORE__reportsLatency)),
          latency(lilv_new_uri(w, LV2_CORE__latency)), unit(lilv_new_uri(w, LV2_UNITS__unit)),
          connectionOptional(lilv_new_uri(w, LV2_CORE__connectionOptional)) {}
};

Nodes& nodes() {
    // Built on the first call, which comes from `instantiate` while it holds the world's lock, and
    // kept for the rest of the process.
    static Nodes n(Lv2World::shared().world());
    return n;
}
} // namespace

/// What the host offers one instance: URID map and unmap, the block length bounds and the options
/// that carry them, and a worker. Lives as long as the instance, which may keep the pointers.
struct Lv2Unit::Features {
    // The options and the feature list point at members of this object, so it must stay at one
    // address. The unit therefore holds it through a pointer and creates it before the instance.
    Features(Lv2World& lv2, double sampleRate, int maxFrames)
        : maxBlock(maxFrames), rate(static_cast<float>(sampleRate)), worker("rurezov.lv2worker") {
        const LV2_URID intType = lv2.urid(LV2_ATOM__Int), floatType = lv2.urid(LV2_ATOM__Float);
        options[0] = {LV2_OPTIONS_INSTANCE, 0,       lv2.urid(LV2_BUF_SIZE__minBlockLength),
                      sizeof(std::int32_t), intType, &minBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,       lv2.urid(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(std::int32_t), intType, &maxBlock};
        options[2] = {LV2_OPTIONS_INSTANCE, 0,         lv2.urid(LV2_CORE__sampleRate),
                      sizeof(float),        floatType, &rate};
        // An entry with a zero key and a null value ends the option array; the plug-in gets no
        // count.
        options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        map = {LV2_URID__map, lv2.map()};
        unmap = {LV2_URID__unmap, lv2.unmap()};
        optionsFeature = {LV2_OPTIONS__options, options};
        bounded = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        list[0] = &map;
        list[1] = &unmap;
        list[2] = &optionsFeature;
        list[3] = &bounded;
        list[4] = worker.feature();
        // The null pointer ends the list. The features before it are the same ones `instantiate`
        // accepts as required, so both places must change together.
        list[5] = nullptr;
    }
    std::int32_t minBlock = 1;
    std::int32_t maxBlock;
    float rate;
    LV2_Options_Option options[4];
    LV2_Feature map, unmap, optionsFeature, bounded;
    Lv2Worker worker;
    const LV2_Feature* list[6];
};

// One port with the storage the plug-in is connected to. The instance keeps raw pointers into it,
// so a port must not move while the instance lives; `ports_` holds pointers for that reason and
// can grow without moving a port.
struct Lv2Unit::Port {
    enum class Kind {
        audioIn,
        audioOut,
        controlIn,
        controlOut,
        atomIn,
        atomOut,
        cv,
        other
    } kind = Kind::other;
    std::string symbol;
    // The value shared between threads: for an input, what the next run will use; for an output,
    // what the last run left.
    std::atomic<float> cell{0};
    // The float the plug-in itself reads or writes during a run. It is not atomic, so once the
    // unit plays only the rendering thread may touch it.
    float value = 0;
    float saved = 0; // what a state save reads, apart from what the audio thread uses
    float minValue = 0, maxValue = 1;
    bool reportsLatency = false;
    std::unique_ptr<std::uint64_t[]> atom; // 8-byte aligned
    // Holds `maxFrames_` zeroed samples. Nothing here writes to it again, so a CV input reads
    // zeros.
    std::unique_ptr<float[]> cvBuffer;
};

// Does all the work of `make` except the latency measurement. Every failure returns before
// `instance_` is set, so the half-built unit is destroyed without taking the world's lock a second
// time.
std::expected<std::unique_ptr<Lv2Unit>, AudioUnitHostError>
Lv2Unit::instantiate(const std::string& uri, const std::vector<int>& preference, double sampleRate,
                     int maxFrames, const std::optional<std::string>& state) {
    using K = AudioUnitHostError::Kind;
    Lv2World& lv2 = Lv2World::shared();
    std::lock_guard lock(lv2.lock());
    const LilvPlugin* plugin = lv2.plugin(uri);
    if (!plugin) return std::unexpected(AudioUnitHostError::of(K::notInstalled));
    Nodes& n = nodes();

    // The constructor is private, which `std::make_unique` cannot reach, hence the plain `new`.
    auto unit = std::unique_ptr<Lv2Unit>(new Lv2Unit());
    unit->uri_ = uri;
    unit->plugin_ = plugin;
    unit->sampleRate_ = sampleRate;
    // At least one frame, so that the CV buffers and the silent block in `make` are never empty: a
    // `maxFrames` of 0 becomes 1.
    unit->maxFrames_ = std::max(maxFrames, 1);
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        auto p = std::make_unique<Port>();
        p->symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        const bool in = lilv_port_is_a(plugin, port, n.input), out = lilv_port_is_a(plugin, port, n.output);
        if (lilv_port_is_a(plugin, port, n.audio)) {
            p->kind = in ? Port::Kind::audioIn : Port::Kind::audioOut;
            (in ? unit->audioIn_ : unit->audioOut_).push_back(i);
        } else if (lilv_port_is_a(plugin, port, n.control)) {
            p->kind = in ? Port::Kind::controlIn : Port::Kind::controlOut;
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            p->minValue = min ? lilv_node_as_float(min) : 0.0f;
            p->maxValue = max ? lilv_node_as_float(max) : 1.0f;
            // A port without a default starts at its minimum, and one without a range gets 0 to 1.
            // The cell is set to the same value, because `render` overwrites `value` from it
            // before the first run.
            p->value = def ? lilv_node_as_float(def) : p->minValue;
            p->cell.store(p->value);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            p->reportsLatency = out && (lilv_port_has_property(plugin, port, n.reportsLatency) ||
                                        lilv_port_has_property(plugin, port, n.latency));
            if (in) {
                AudioUnitParameterInfo info;
                // The address is the port's index in the plug-in, not its place in `parameters_`;
                // `setParameter` uses it to index `ports_` directly.
                info.address = i;
                info.identifier = p->symbol;
                LilvNode* name = lilv_port_get_name(plugin, port);
                info.name = name ? lilv_node_as_string(name) : p->symbol;
                lilv_node_free(name);
                if (LilvNodes* units = lilv_port_get_value(plugin, port, n.unit)) {
                    if (lilv_nodes_size(units) > 0) {
                        std::string u = lilv_node_as_string(lilv_nodes_get_first(units));
                        // Keeps the part after the last `#` or `/`, so a unit URI ending in
                        // `units#db` gives `db`. With neither character, `find_last_of` returns
                        // `npos`, adding 1 wraps to 0 and the whole string stays.
                        info.unit = u.substr(u.find_last_of("#/") + 1);
                    }
                    lilv_nodes_free(units);
                }
                info.minValue = p->minValue;
                info.maxValue = p->maxValue;
                info.defaultValue = p->value;
                unit->parameters_.push_back(std::move(info));
            }
        } else if (lilv_port_is_a(plugin, port, n.atom)) {
            p->kind = in ? Port::Kind::atomIn : Port::Kind::atomOut;
            p->atom.reset(new std::uint64_t[kAtomCapacity / 8]());
        } else if (lilv_port_is_a(plugin, port, n.cv)) {
            p->kind = Port::Kind::cv;
            p->cvBuffer.reset(new float[static_cast<std::size_t>(unit->maxFrames_)]());
        } else if (!lilv_port_has_property(plugin, port, n.connectionOptional)) {
            // A port of an unknown kind has no buffer to offer, so it is accepted only if the
            // plug-in says it may stay unconnected; it then keeps the kind `other`.
            return std::unexpected(AudioUnitHostError::instantiationFailed("a port of an unknown kind"));
        }
        // Every accepted port is stored, even one of kind `other`, so that position i in `ports_`
        // is always port i of the plug-in. Skipping one would shift the addresses and connect
        // later ports to the wrong buffers.
        unit->ports_.push_back(std::move(p));
    }
    if (unit->audioIn_.empty() || unit->audioOut_.empty())
        return std::unexpected(AudioUnitHostError::of(K::notAnEffect));
    // Only mono and stereo with equal input and output counts fit. With a preference of 2 then 1,
    // a plug-in with one input and one output gets 1; one with a single input and two outputs
    // matches neither and is refused.
    const auto fits = [&](int k) {
        return (k == 1 || k == 2) && unit->audioIn_.size() == static_cast<std::size_t>(k) &&
               unit->audioOut_.size() == static_cast<std::size_t>(k);
    };
    auto chosen = std::find_if(preference.begin(), preference.end(), fits);
    if (chosen == preference.end()) return std::unexpected(AudioUnitHostError::of(K::unsupportedFormat));
    unit->channels_ = *chosen;

    unit->features_ = std::make_unique<Features>(lv2, sampleRate, unit->maxFrames_);
    const LV2_Feature* const* features = unit->features_->list;

    // Checked before instantiating, so the error can name a feature the host lacks. If several are
    // missing, the last one found is reported.
    if (LilvNodes* required = lilv_plugin_get_required_features(plugin)) {
        std::string missing;
        LILV_FOREACH(nodes, it, required) {
            const std::string f = lilv_node_as_uri(lilv_nodes_get(required, it));
            if (f != LV2_URID__map && f != LV2_URID__unmap && f != LV2_OPTIONS__options &&
                f != LV2_BUF_SIZE__boundedBlockLength && f != LV2_WORKER__schedule)
                missing = f;
        }
        lilv_nodes_free(required);
        if (!missing.empty())
            return std::unexpected(AudioUnitHostError::instantiationFailed("needs " + missing));
    }
    LilvInstance* instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (!instance)
        return std::unexpected(AudioUnitHostError::instantiationFailed("the plug-in did not start"));
    unit->instance_ = instance;
    // The worker needs the instance's handle, so it can start only now. Jobs the plug-in scheduled
    // while it was being instantiated have waited in the request ring.
    unit->features_->worker.start(lilv_instance_get_handle(instance),
                                  static_cast<const LV2_Worker_Interface*>(
                                      lilv_instance_get_extension_data(instance, LV2_WORKER__interface)));

    if (state) {
        // Text that lilv cannot parse is not an error: the unit then keeps the default values.
        if (LilvState* s = lilv_state_new_from_string(lv2.world(), lv2.map(), state->c_str())) {
            lilv_state_restore(
                s, instance,
                [](const char* symbol, void* user, const void* value, std::uint32_t size,
                   std::uint32_t type) {
                    auto* self = static_cast<Lv2Unit*>(user);
                    // Only single floats are taken; a saved value of another size or type leaves
                    // the port at its default.
                    if (size != sizeof(float) || type != Lv2World::shared().urid(LV2_ATOM__Float)) return;
                    // Values are matched by symbol, not by index. They go to the cell, from which
                    // the next `render` passes them to the plug-in.
                    for (auto& p : self->ports_)
                        if (p->kind == Port::Kind::controlIn && p->symbol == symbol)
                            p->cell.store(*static_cast<const float*>(value));
                },
                unit.get(), 0, features);
            lilv_state_free(s);
        }
    }
    // Ports are connected after the restore and before activation; the audio ports follow in
    // `render`, before each run.
    unit->connectFixedPorts();
    lilv_instance_activate(instance);

    return unit;
}

std::expected<std::unique_ptr<Lv2Unit>, AudioUnitHostError>
Lv2Unit::make(const std::string& uri, const std::vector<int>& preference, double sampleRate, int maxFrames,
              const std::optional<std::string>& state) {
    auto unit = instantiate(uri, preference, sampleRate, maxFrames, state);
    if (!unit) return unit;
    auto& ports = (*unit)->ports_;
    // Without a latency port there is nothing to measure, so the second instance is not made.
    if (std::none_of(ports.begin(), ports.end(), [](const auto& p) { return p->reportsLatency; }))
        return unit;
    // One silent block tells a plug-in that reports its latency what it is. It runs in a second
    // instance with the same settings: the block would leave its traces (envelopes, gain ramps) in
    // the one that plays, and not every plug-in clears them when activated again.
    auto probe = instantiate(uri, {(*unit)->channels_}, sampleRate, maxFrames, state);
    // A failed probe does not fail the unit; its latency just stays 0.
    if (!probe) return unit;
    const int n = (*probe)->maxFrames_;
    // Four stretches of n samples, two inputs followed by two outputs, enough for stereo. With n =
    // 512 they start at 0, 512, 1024 and 1536, so the outputs never overwrite the silent inputs.
    std::vector<float> silence(static_cast<std::size_t>(n) * 4, 0.0f);
    const float* in[2] = {silence.data(), silence.data() + n};
    float* out[2] = {silence.data() + 2 * n, silence.data() + 3 * n};
    (*probe)->render(in, out, n, 0);
    // The plug-in wrote its latency, in frames, to the port's `value` during that block. Negative
    // reports count as 0.
    for (auto& p : (*probe)->ports_)
        if (p->reportsLatency) (*unit)->latencyFrames_ = std::max(0.0, static_cast<double>(p->value));
    return unit;
}

Lv2Unit::~Lv2Unit() {
    // Without an instance there is nothing to shut down. Returning before the lock matters: when
    // `instantiate` fails, it destroys the unit while still holding that lock.
    if (!instance_) return;
    std::lock_guard lock(Lv2World::shared().lock());
    auto* instance = static_cast<LilvInstance*>(instance_);
    // The worker goes first, because its thread calls into the instance and may still have jobs to
    // finish. Only then can the instance be deactivated and freed.
    features_->worker.stop();
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Connects the ports whose buffers stay the same for the instance's whole life, so `render` need
// not repeat it. Audio ports are left out because their buffers come from the caller and may
// change with each block.
bool Lv2Unit::connectFixedPorts() {
    auto* instance = static_cast<LilvInstance*>(instance_);
    for (std::uint32_t i = 0; i < ports_.size(); ++i) {
        Port& p = *ports_[i];
        switch (p.kind) {
        case Port::Kind::controlIn:
        case Port::Kind::controlOut:
            lilv_instance_connect_port(instance, i, &p.value);
            break;
        case Port::Kind::atomIn:
        case Port::Kind::atomOut:
            lilv_instance_connect_port(instance, i, p.atom.get());
            break;
        case Port::Kind::cv:
            lilv_instance_connect_port(instance, i, p.cvBuffer.get());
            break;
        default:
            break;
        }
    }
    return true;
}

void Lv2Unit::setParameter(std::uint64_t address, float value) {
    // An address is valid only if it names a control input; an output's cell belongs to the
    // plug-in's results.
    if (address >= ports_.size() || ports_[address]->kind != Port::Kind::controlIn) return;
    Port& p = *ports_[address];
    // The plug-in hears of the value at its next run. In a range of 0 to 1, a value of 1.5 is
    // stored as 1.
    p.cell.store(std::clamp(value, p.minValue, p.maxValue), std::memory_order_relaxed);
}

std::optional<float> Lv2Unit::parameterValue(std::uint64_t address) const {
    if (address >= ports_.size() || ports_[address]->kind != Port::Kind::controlIn) return std::nullopt;
    // Reads the cell, so a value just set is visible here before any run has used it.
    return ports_[address]->cell.load(std::memory_order_relaxed);
}

std::vector<std::uint32_t> Lv2Unit::controlPorts() const {
    std::vector<std::uint32_t> list;
    for (std::uint32_t i = 0; i < ports_.size(); ++i)
        if (ports_[i]->kind == Port::Kind::controlIn || ports_[i]->kind == Port::Kind::controlOut)
            list.push_back(i);
    return list;
}

// Unlike `parameterValue`, this also answers for control outputs, whose cells `render` refreshes
// after each run.
std::optional<float> Lv2Unit::controlValue(std::uint32_t index) const {
    if (index >= ports_.size()) return std::nullopt;
    const Port& p = *ports_[index];
    if (p.kind != Port::Kind::controlIn && p.kind != Port::Kind::controlOut) return std::nullopt;
    return p.cell.load(std::memory_order_relaxed);
}

// Real-time: the ports' buffers were made at instantiation; connecting a port and running are the
// only plug-in calls.
int Lv2Unit::render(const float* const* in, float* const* out, int frames, std::int64_t) {
    // `in` and `out` must each hold `channels_` buffers of at least `frames` samples. `frames`
    // must not exceed `maxFrames_`, the size of the CV buffers and the block limit the plug-in was
    // told.
    auto* instance = static_cast<LilvInstance*>(instance_);
    static const LV2_URID sequence = Lv2World::shared().urid(LV2_ATOM__Sequence);
    static const LV2_URID chunk = Lv2World::shared().urid(LV2_ATOM__Chunk);
    for (auto& port : ports_) {
        Port& p = *port;
        if (p.kind == Port::Kind::controlIn)
            p.value = p.cell.load(std::memory_order_relaxed);
        else if (p.kind == Port::Kind::atomIn) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(p.atom.get());
            // An empty sequence still counts its body header: the size is 8 bytes, not 0, and
            // leaves out the atom header itself. The header is written anew before each run.
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = sequence;
            seq->body.unit = 0;
            seq->body.pad = 0;
        } else if (p.kind == Port::Kind::atomOut) {
            auto* atom = reinterpret_cast<LV2_Atom*>(p.atom.get());
            // Before a run, an output atom's size tells the plug-in how much room it has: 8192 - 8
            // = 8184 bytes. The plug-in overwrites it with what it wrote, so it must be set again
            // each time.
            atom->size = kAtomCapacity - sizeof(LV2_Atom);
            atom->type = chunk;
        }
    }
    for (int c = 0; c < channels_; ++c) {
        // LV2 takes a plain `void*` for inputs and outputs alike, hence the cast.
        lilv_instance_connect_port(instance, audioIn_[static_cast<std::size_t>(c)],
                                   const_cast<float*>(in[c]));
        lilv_instance_connect_port(instance, audioOut_[static_cast<std::size_t>(c)], out[c]);
    }
    lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
    // Must follow the run directly, on the same thread: the worker extension hands over answers
    // and ends the cycle here.
    features_->worker.deliverResponses();
    // Publishes the outputs the plug-in just wrote, so that other threads read the cells and never
    // `value`.
    for (auto& port : ports_)
        if (port->kind == Port::Kind::controlOut) port->cell.store(port->value, std::memory_order_relaxed);
    return 0;
}

std::optional<std::string> Lv2Unit::saveState() {
    Lv2World& lv2 = Lv2World::shared();
    std::lock_guard lock(lv2.lock());
    LilvState* state = lilv_state_new_from_instance(
        static_cast<const LilvPlugin*>(plugin_), static_cast<LilvInstance*>(instance_), lv2.map(), nullptr,
        nullptr, nullptr, nullptr,
        [](const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) -> const void* {
            auto* self = static_cast<Lv2Unit*>(user);
            for (auto& p : self->ports_)
                if (p->kind == Port::Kind::controlIn && p->symbol == symbol) {
                    *size = sizeof(float);
                    *type = Lv2World::shared().urid(LV2_ATOM__Float);
                    // lilv receives a pointer, so the value needs a place that outlives this
                    // callback. `saved` is that place, because `value` may be in use by the audio
                    // thread at this moment.
                    p->saved = p->cell.load();
                    return &p->saved;
                }
            return nullptr;
        },
        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (!state) return std::nullopt;
    char* text =
        lilv_state_to_string(lv2.world(), lv2.map(), lv2.unmap(), state, "urn:divezuz:state", nullptr);
    lilv_state_free(state);
    if (!text) return std::nullopt;
    // Copied because the text belongs to lilv and has to be released with `lilv_free`.
    std::string result(text);
    lilv_free(text);
    return result;
}

} // namespace divezuz
