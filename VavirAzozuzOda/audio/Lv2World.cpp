/*
 * Loads the installed plug-ins once, then answers URI and URID questions for the whole process.
 * Both mapping directions share one pair of tables behind `uridLock_`, while plug-in lookups go
 * straight to lilv and rely on the caller holding `lock_`. URIDs are handed out in order and stay
 * valid until the process ends.
 */
#include "VavirAzozuzOda/audio/Lv2World.h"

namespace divezuz {

Lv2World& Lv2World::shared() {
    static Lv2World world;
    return world;
}

Lv2World::Lv2World() : world_(lilv_world_new()) {
    lilv_world_load_all(world_);
    map_ = {this, &Lv2World::mapURI};
    unmap_ = {this, &Lv2World::unmapURID};
}

LV2_URID Lv2World::urid(const char* uri) {
    return mapURI(this, uri);
}

// Plug-ins map at instantiation and in their state code, never in run; the lock is never taken on
// the audio thread.
LV2_URID Lv2World::mapURI(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<Lv2World*>(handle);
    std::lock_guard lock(self->uridLock_);
    // The new URID is the table size plus one: the first URI gets 1 and sits at `uris_[0]`. That
    // leaves 0 to mean "none", and a repeated URI keeps its first number.
    auto [it, fresh] = self->ids_.try_emplace(uri, static_cast<LV2_URID>(self->uris_.size() + 1));
    if (fresh) self->uris_.emplace_back(uri);
    return it->second;
}

const char* Lv2World::unmapURID(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto* self = static_cast<Lv2World*>(handle);
    std::lock_guard lock(self->uridLock_);
    if (urid == 0 || urid > self->uris_.size()) return nullptr;
    return self->uris_[urid - 1].c_str();
}

const LilvPlugin* Lv2World::plugin(const std::string& uri) const {
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return found;
}

} // namespace divezuz
