/*
 * Keeps the installed queue in an atomic pointer, written with release and read with acquire, and
 * builds the fallback queue only on the first call that needs it.
 */
#include "VavirAzozuzOda/audio/HostingMainQueue.h"

#include "platform/dispatch/ThreadMainQueue.h"

#include <atomic>

namespace divezuz::HostingMainQueue {

namespace {
std::atomic<MainQueue*> installed{nullptr};

MainQueue& standIn() {
    static ThreadMainQueue queue("rurezov.audiohost.main");
    return queue;
}
} // namespace

MainQueue& get() {
    MainQueue* queue = installed.load(std::memory_order_acquire);
    return queue ? *queue : standIn();
}

void set(MainQueue* queue) {
    installed.store(queue, std::memory_order_release);
}

} // namespace divezuz::HostingMainQueue
