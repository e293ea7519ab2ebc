#pragma once
/// Remuxes finished recordings on worker threads and tells the user how each went through the model:
/// "Remuxed: <file>" as its notice, or "Remux failed: …" as its alert. Remuxes into one file run one
/// after another, since a later one replaces the earlier one's output; others run side by side.

#include "VavirAzozuzOda/recording/Remuxer.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace divezuz {

class AppModel;
class MainQueue;

class RecordingRemuxes {
public:
    /// Runs one remux on a worker thread; the remuxer by default.
    using Remux = std::function<std::expected<std::filesystem::path, RemuxError>(
        const std::filesystem::path& source, const std::filesystem::path& destination)>;

    explicit RecordingRemuxes(Remux remux = &Remuxer::remux);
    /// Remuxes still running finish their files, but report to nobody: the main queue may be gone.
    ~RecordingRemuxes();
    RecordingRemuxes(const RecordingRemuxes&) = delete;
    RecordingRemuxes& operator=(const RecordingRemuxes&) = delete;

    /// Starts copying `source` into `destination` and returns; main queue only. The outcome reaches
    /// `model` on its main queue, unless the model is gone by then.
    void start(AppModel& model, std::filesystem::path source, std::filesystem::path destination);

    /// "Remux failed: " and what the remuxer says, said once.
    static std::string failureText(const RemuxError& error);

private:
    struct Job {
        std::weak_ptr<AppModel> model;
        MainQueue* queue = nullptr;
        std::uint64_t generation = 0;
        std::filesystem::path source;
        std::filesystem::path destination;
    };
    struct State {
        Mutex lock;
        /// Per destination being written: the remuxes waiting for it.
        std::map<std::filesystem::path, std::deque<Job>> waiting GUARDED_BY(lock);
        bool ended GUARDED_BY(lock) = false;
    };
    static void runFrom(std::shared_ptr<State> state, Remux remux, std::filesystem::path key, Job job);

    Remux remux_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace divezuz
