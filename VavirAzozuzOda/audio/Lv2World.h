#pragma once
/// The process-wide LV2 world: every installed plug-in, the URI ↔ URID map that plug-ins share, and
/// the lock that serialises lilv calls made off the audio thread.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace divezuz {

class Lv2World {
public:
    /// Loaded on first use from LV2_PATH (or lilv's default folders).
    static Lv2World& shared();

    LilvWorld* world() const { return world_; }
    /// Every lilv call outside a plug-in's run goes through this lock.
    std::mutex& lock() { return lock_; }
    LV2_URID_Map* map() { return &map_; }
    LV2_URID_Unmap* unmap() { return &unmap_; }
    LV2_URID urid(const char* uri);

    /// The plug-in of a URI, or nullptr. Call under `lock`.
    const LilvPlugin* plugin(const std::string& uri) const;

private:
    Lv2World();
    static LV2_URID mapURI(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapURID(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    LilvWorld* world_;
    std::mutex lock_;
    std::mutex uridLock_;
    std::unordered_map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_; // stable addresses for unmap
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

} // namespace divezuz
