/*
 * Runs a plug-in's slow jobs on a thread of their own. `schedule` puts a request in one ring and
 * posts a semaphore; `loop` wakes, runs the job and lets `respond` put answers in a second ring,
 * which `deliverResponses` empties after the run. Each ring allows one writing and one reading
 * thread at a time.
 */
#include "VavirAzozuzOda/audio/Lv2Worker.h"

#include "platform/dispatch/ThreadPolicy.h"

namespace divezuz {

namespace {
// 32768, a power of two as the ring requires. The two copy buffers have the same size, so any
// message that fitted in a ring fits in them.
constexpr std::size_t kRingBytes = 1 << 15;
}

Lv2Worker::Lv2Worker(std::string label)
    : label_(std::move(label)), requests_(kRingBytes), responses_(kRingBytes),
      job_(new std::byte[kRingBytes]),
      answer_(new std::byte[kRingBytes]), schedule_{this, &Lv2Worker::schedule}, feature_{
                                                                                     LV2_WORKER__schedule,
                                                                                     &schedule_} {
    sem_init(&wake_, 0, 0);
}

Lv2Worker::~Lv2Worker() {
    stop();
    sem_destroy(&wake_);
}

void Lv2Worker::start(LV2_Handle instance, const LV2_Worker_Interface* interface) {
    // With no thread, `interface_` stays null and `deliverResponses` does nothing.
    if (!interface || !interface->work || thread_.joinable()) return;
    instance_ = instance;
    interface_ = interface;
    thread_ = std::thread([this] { loop(); });
}

void Lv2Worker::stop() {
    if (!thread_.joinable()) return;
    // The flag is set before the post, so the thread woken by it is sure to see the flag.
    stopping_.store(true, std::memory_order_release);
    sem_post(&wake_);
    thread_.join();
}

// Called by the plug-in from run (the audio thread) or, while it starts, from the thread that
// instantiates it: one copy into the ring and a semaphore post, neither of which can block.
LV2_Worker_Status Lv2Worker::schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                      const void* data) {
    auto* self = static_cast<Lv2Worker*>(handle);
    if (!self->requests_.write(data, size)) return LV2_WORKER_ERR_NO_SPACE;
    sem_post(&self->wake_);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Worker::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
    auto* self = static_cast<Lv2Worker*>(handle);
    return self->responses_.write(data, size) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

void Lv2Worker::loop() {
    setCurrentThreadName(label_);
    for (;;) {
        // `sem_wait` also returns when a signal interrupts it; then it waits again.
        while (sem_wait(&wake_) != 0) {
        }
        std::uint32_t size = 0;
        // One wake may drain several requests; the posts left over then find an empty ring. The
        // flag is checked after draining, so requests already queued still run.
        while (requests_.read(job_.get(), size))
            interface_->work(instance_, &Lv2Worker::respond, this, size, job_.get());
        if (stopping_.load(std::memory_order_acquire)) return;
    }
}

// Real-time: ring reads and the plug-in's own calls only.
void Lv2Worker::deliverResponses() {
    if (!interface_) return;
    std::uint32_t size = 0;
    if (interface_->work_response)
        while (responses_.read(answer_.get(), size))
            interface_->work_response(instance_, size, answer_.get());
    // Called after every run, even when no answer was waiting.
    if (interface_->end_run) interface_->end_run(instance_);
}

} // namespace divezuz
