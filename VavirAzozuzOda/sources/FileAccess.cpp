/*
 * Resolves a file reference through one process-wide function that setResolver() can replace;
 * while none is set, resolve() falls back to the stored path. The mutex guards only the slot that
 * holds the function.
 */
#include "VavirAzozuzOda/sources/FileAccess.h"

#include <mutex>

namespace divezuz {

namespace {
std::mutex resolverMutex;
FileAccess::Resolver& resolverSlot() {
    static FileAccess::Resolver resolver;
    return resolver;
}
} // namespace

std::optional<std::filesystem::path> FileAccess::resolveByPath(const FileRef& ref) {
    if (ref.path.empty()) return std::nullopt;
    return std::filesystem::path(ref.path);
}

std::optional<std::filesystem::path> FileAccess::resolve(const FileRef& ref) {
    Resolver resolver;
    {
        std::lock_guard lock(resolverMutex);
        // Copied so that the call below runs unlocked: a slow resolver blocks nobody, and one that
        // calls setResolver() doesn't deadlock.
        resolver = resolverSlot();
    }
    return resolver ? resolver(ref) : resolveByPath(ref);
}

void FileAccess::setResolver(Resolver resolver) {
    std::lock_guard lock(resolverMutex);
    resolverSlot() = std::move(resolver);
}

std::optional<std::filesystem::path> FileAccess::resolve(const Bytes&) {
    return std::nullopt;
}

} // namespace divezuz
