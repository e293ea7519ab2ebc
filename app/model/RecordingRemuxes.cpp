/*
 * Runs remuxes on the shared worker pool, with one line of waiting jobs per destination. A key in
 * the waiting map means that a worker is writing that file; later starts for it queue up and the
 * same worker takes them in order. The map lives in a shared state that workers hold on to, so
 * they can outlast this object.
 */
#include "app/model/RecordingRemuxes.h"

#include "app/model/AppModel.h"

#include "platform/dispatch/WorkerPool.h"

namespace divezuz {

namespace {

constexpr std::string_view failedPrefix = "Remux failed: ";

} // namespace

RecordingRemuxes::RecordingRemuxes(Remux remux) : remux_(std::move(remux)) {}

RecordingRemuxes::~RecordingRemuxes() {
    LockGuard guard(state_->lock);
    state_->ended = true;
    // The jobs go but the entries stay: a running worker still looks up its key afterwards and
    // relies on finding it.
    for (auto& [file, jobs] : state_->waiting)
        jobs.clear();
}

std::string RecordingRemuxes::failureText(const RemuxError& error) {
    std::string text = error.description();
    // The remuxer's own "failed" text already says it.
    return text.starts_with(failedPrefix) ? text : std::string(failedPrefix) + text;
}

void RecordingRemuxes::start(AppModel& model, std::filesystem::path source,
                             std::filesystem::path destination) {
    std::error_code ec;
    // Different spellings of one path, such as "a/../b.mp4" and "b.mp4", must share a key, or two
    // workers would write the same file. The weak form also accepts a file that does not exist
    // yet.
    std::filesystem::path key = std::filesystem::weakly_canonical(destination, ec);
    if (ec) key = std::filesystem::absolute(destination, ec);
    Job job{model.weak_from_this(), &model.queue(), model.generation(), std::move(source),
            std::move(destination)};
    {
        LockGuard guard(state_->lock);
        auto [it, first] = state_->waiting.try_emplace(key);
        if (!first) {
            it->second.push_back(std::move(job));
            return;
        }
    }
    WorkerPool::shared().async([state = state_, remux = remux_, key = std::move(key), job = std::move(job)] {
        runFrom(state, remux, key, job);
    });
}

void RecordingRemuxes::runFrom(std::shared_ptr<State> state, Remux remux, std::filesystem::path key,
                               Job job) {
    for (;;) {
        // Runs without the lock, so that other destinations and new starts are not held up.
        auto written = remux(job.source, job.destination);
        LockGuard guard(state->lock);
        // Posting under the lock makes the destructor wait for it, so the queue pointer is not
        // used once the destructor has set `ended`.
        if (!state->ended)
            AppModel::postToMain(job.model, *job.queue, job.generation,
                                 [written = std::move(written)](AppModel& m) {
                                     if (written)
                                         m.setReplayToast("Remuxed: " + written->filename().string());
                                     else
                                         m.setAlertMessage(failureText(written.error()));
                                 });
        auto it = state->waiting.find(key);
        if (it->second.empty()) {
            // Erased under the same lock as the check: a start coming at this moment either was
            // queued before it or finds no entry and launches a worker of its own.
            state->waiting.erase(it);
            return;
        }
        job = std::move(it->second.front());
        it->second.pop_front();
    }
}

} // namespace divezuz
