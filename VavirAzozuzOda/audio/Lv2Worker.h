#pragma once
/// The worker a plug-in hands slow jobs to: requests made in its run cross a ring to a thread of
/// their own, the plug-in's answers cross back and are handed to it on the audio thread right after
/// its run, and then the cycle is ended.

#include "VavirAzozuzOda/audio/Lv2MessageRing.h"

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <semaphore.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace divezuz {

class Lv2Worker {
public:
    explicit Lv2Worker(std::string label);
    ~Lv2Worker();
    Lv2Worker(const Lv2Worker&) = delete;
    Lv2Worker& operator=(const Lv2Worker&) = delete;

    /// The schedule feature to pass at instantiation.
    const LV2_Feature* feature() const { return &feature_; }
    /// After instantiation, with the plug-in's worker interface: starts the thread, which first runs
    /// any job requested while the plug-in started. A plug-in without the interface gets no thread.
    void start(LV2_Handle instance, const LV2_Worker_Interface* interface);
    /// Joins the thread once the jobs already requested have run. Before the instance is freed.
    void stop();
    /// Audio thread, after each run: hands every waiting answer to the plug-in, then ends the cycle.
    void deliverResponses();

private:
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                      const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);
    void loop();

    std::string label_;
    Lv2MessageRing requests_;
    Lv2MessageRing responses_;
    std::unique_ptr<std::byte[]> job_;    // the worker thread's copy of a request
    std::unique_ptr<std::byte[]> answer_; // the audio thread's copy of a response
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    LV2_Handle instance_ = nullptr;
    const LV2_Worker_Interface* interface_ = nullptr;
    LV2_Worker_Schedule schedule_;
    LV2_Feature feature_;
};

} // namespace divezuz
