/*
 * Embeds a plug-in's own X11 interface in a given window and keeps its controls in step with the
 * running plug-in. Opening looks up a suitable interface under the world's lock, then instantiates
 * it through suil. From then on edits arrive in write, and the owner's repeated calls to idle
 * carry values the other way and give the interface time to run. Both directions share sent_ and
 * known_, indexed like ports_, which record the last value the interface is known to have, so that
 * only differences are sent.
 */
#include "VavirAzozuzOda/audio/Lv2Editor.h"

#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "VavirAzozuzOda/audio/Lv2World.h"

#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <optional>

namespace divezuz {

namespace {
/// The first interface of a plug-in that embeds in an X11 window as it is, with its type. Call
/// under the world's lock.
struct FoundInterface {
    // The bundle and binary are file system paths, already converted from their URIs.
    std::string uri, type, bundle, binary;
};

// Everything found is copied into strings, so the result stays usable after the lock is released
// and the list of interfaces is freed.
std::optional<FoundInterface> embeddableInterface(Lv2World& lv2, const std::string& pluginURI) {
    const LilvPlugin* plugin = lv2.plugin(pluginURI);
    if (!plugin) return std::nullopt;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    if (!uis) return std::nullopt;
    LilvNode* container = lilv_new_uri(lv2.world(), LV2_UI__X11UI);
    std::optional<FoundInterface> found;
    LILV_FOREACH(uis, it, uis) {
        const LilvUI* ui = lilv_uis_get(uis, it);
        const LilvNode* type = nullptr;
        if (!lilv_ui_is_supported(ui, suil_ui_supported, container, &type) || !type) continue;
        char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        // An interface whose bundle or binary is not a usable file URI is passed over and the
        // search goes on.
        if (bundle && binary)
            found =
                FoundInterface{lilv_node_as_uri(lilv_ui_get_uri(ui)), lilv_node_as_uri(type), bundle, binary};
        lilv_free(bundle);
        lilv_free(binary);
        if (found) break;
    }
    lilv_node_free(container);
    lilv_uis_free(uis);
    return found;
}

// The static is initialised once, so the first caller's write function serves every editor; the
// controller given to each instance tells them apart.
SuilHost* suilHost(SuilPortWriteFunc write) {
    static SuilHost* host = suil_host_new(write, nullptr, nullptr, nullptr);
    return host;
}
} // namespace

bool Lv2Editor::hasEmbeddableInterface(const std::string& uri) {
    Lv2World& lv2 = Lv2World::shared();
    std::lock_guard lock(lv2.lock());
    return embeddableInterface(lv2, uri).has_value();
}

std::unique_ptr<Lv2Editor> Lv2Editor::open(std::shared_ptr<AudioUnitProcessor> processor,
                                           std::uint64_t parentWindow) {
    if (!processor) return nullptr;
    const std::string pluginURI = processor->pluginURI();
    if (pluginURI.empty()) return nullptr;
    Lv2World& lv2 = Lv2World::shared();
    std::optional<FoundInterface> ui;
    {
        // The lock covers the lookup only and is released before any of the interface's code is
        // loaded or run.
        std::lock_guard lock(lv2.lock());
        ui = embeddableInterface(lv2, pluginURI);
    }
    if (!ui) return nullptr;

    auto editor = std::unique_ptr<Lv2Editor>(new Lv2Editor());
    // These fields are filled in before the instance is created, because the interface may call
    // write while it is starting up.
    editor->processor_ = std::move(processor);
    editor->ports_ = editor->processor_->controlPorts();
    editor->sent_.assign(editor->ports_.size(), 0.0f);
    editor->known_.assign(editor->ports_.size(), false);

    // The interface may keep these pointers while it lives; they are the world's, which outlives it.
    const LV2_Feature parent{LV2_UI__parent,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(parentWindow))};
    const LV2_Feature map{LV2_URID__map, lv2.map()}, unmap{LV2_URID__unmap, lv2.unmap()};
    const LV2_Feature idle{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* features[] = {&parent, &map, &unmap, &idle, nullptr};
    SuilInstance* instance = suil_instance_new(suilHost(&Lv2Editor::write), editor.get(), LV2_UI__X11UI,
                                               pluginURI.c_str(), ui->uri.c_str(), ui->type.c_str(),
                                               ui->bundle.c_str(), ui->binary.c_str(), features);
    if (!instance) return nullptr;
    editor->instance_ = instance;
    editor->window_ = reinterpret_cast<std::uintptr_t>(suil_instance_get_widget(instance));
    // Nothing is marked as known unless the interface has already written it, so this first pass
    // gives it the plug-in's current values.
    editor->idle();
    return editor;
}

Lv2Editor::~Lv2Editor() {
    // Runs before the members are destroyed, so the processor and the arrays still exist if the
    // interface calls write during its cleanup.
    if (instance_) suil_instance_free(static_cast<SuilInstance*>(instance_));
}

// The interface moved a control: into the plug-in's cell, clamped, applied from the next block.
// Values in other protocols (atom messages) are not carried.
void Lv2Editor::write(void* controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                      const void* buffer) {
    auto* self = static_cast<Lv2Editor*>(controller);
    if (protocol != 0 || size != sizeof(float) || !buffer) return;
    const float value = *static_cast<const float*>(buffer);
    self->processor_->setParameter(port, value);
    // The interface knows the value it wrote; the clamped one goes back to it on the next idle.
    for (std::size_t i = 0; i < self->ports_.size(); ++i)
        if (self->ports_[i] == port) {
            // Keeps the value as written, not as clamped. If the interface writes 1.5 to a control
            // whose maximum is 1, idle finds 1 against 1.5 and sends 1 back.
            self->sent_[i] = value;
            self->known_[i] = true;
        }
}

bool Lv2Editor::idle() {
    auto* instance = static_cast<SuilInstance*>(instance_);
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        const auto value = processor_->controlValue(ports_[i]);
        // Exact comparison is enough, since an unchanged control returns the very float that was
        // stored.
        if (!value || (known_[i] && *value == sent_[i])) continue;
        sent_[i] = *value;
        known_[i] = true;
        // The event takes a pointer to the stored value, which is why sent_ is updated first.
        suil_instance_port_event(instance, ports_[i], sizeof(float), 0, &sent_[i]);
    }
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(
        suil_instance_extension_data(instance, LV2_UI__idleInterface));
    // A nonzero result from the interface's idle means it has been closed, reported here as false.
    // An interface without that extension keeps returning true.
    return !(idle && idle->idle(suil_instance_get_handle(instance)) != 0);
}

} // namespace divezuz
