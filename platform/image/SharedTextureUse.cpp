#include "platform/image/SharedTextureUse.h"

#include "platform/dispatch/ThreadAnnotations.h"

#include <unordered_map>

namespace divezuz {

namespace {

struct Ledger {
    Mutex mutex;
    std::unordered_map<unsigned, std::size_t> bytesOf GUARDED_BY(mutex);
    std::size_t bytes GUARDED_BY(mutex) = 0;
    std::uint64_t made GUARDED_BY(mutex) = 0;
};

Ledger& ledger() {
    // Never destroyed: a worker's context ends at exit, after statics made later are gone, and deletes
    // what it still holds.
    static auto* kept = new Ledger;
    return *kept;
}

} // namespace

SharedTextureUse sharedTextureUse() {
    Ledger& l = ledger();
    LockGuard lock(l.mutex);
    return SharedTextureUse{l.bytesOf.size(), l.bytes, l.made};
}

namespace image_detail {

void noteSharedTextureMade(unsigned texture, std::size_t bytes) {
    if (texture == 0) return;
    Ledger& l = ledger();
    LockGuard lock(l.mutex);
    auto [at, added] = l.bytesOf.try_emplace(texture, bytes);
    if (!added) {
        // A name is handed out again only once deleted: what was noted under it has gone.
        l.bytes -= at->second;
        at->second = bytes;
    }
    l.bytes += bytes;
    ++l.made;
}

void noteSharedTexturesDeleted(const unsigned* textures, std::size_t count) {
    Ledger& l = ledger();
    LockGuard lock(l.mutex);
    for (std::size_t i = 0; i < count; ++i) {
        auto found = l.bytesOf.find(textures[i]);
        if (found == l.bytesOf.end()) continue;
        l.bytes -= found->second;
        l.bytesOf.erase(found);
    }
}

} // namespace image_detail

} // namespace divezuz
