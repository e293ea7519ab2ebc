/*
 * Gathers events in memory on the main queue and hands them as JSON batches to a serial queue,
 * which does the HTTP request. log adds an event, then either calls flush when the batch is full
 * or arms a timer that calls it later. flush empties the queue into one request body under the
 * stored client id. Turning consent or collection off goes through dropQueue, which also cancels
 * posts already handed over.
 */
#include "app/model/HttpsTelemetryBackend.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"

namespace divezuz {

namespace {

const VTLog& httpsLog() {
    static const VTLog instance("telemetry");
    return instance;
}

} // namespace

std::shared_ptr<HttpsTelemetryBackend>
HttpsTelemetryBackend::make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults, Options options) {
    // make_shared cannot reach the private constructor. The object has to be owned by a
    // shared_ptr, because log takes weak_from_this() for its timer.
    return std::shared_ptr<HttpsTelemetryBackend>(
        new HttpsTelemetryBackend(queue, std::move(defaults), std::move(options)));
}

HttpsTelemetryBackend::HttpsTelemetryBackend(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                             Options options)
    : main_(queue), defaults_(std::move(defaults)), options_(std::move(options)),
      poster_(std::make_unique<SerialQueue>("telemetry.upload")) {}

HttpsTelemetryBackend::~HttpsTelemetryBackend() {
    // The token is raised before the queue is destroyed, so a post under way is told to stop
    // before the wait for its thread begins.
    flushTimer_.cancel();
    posting_.cancel();
    poster_.reset();
}

void HttpsTelemetryBackend::start(bool debug) {
    started_ = true;
    if (debug) httpsLog().debug("usage statistics go to " + options_.endpoint);
}

void HttpsTelemetryBackend::setCollectionEnabled(bool enabled) {
    collecting_ = enabled;
    if (!enabled) dropQueue();
}

void HttpsTelemetryBackend::setConsent(bool analyticsStorage) {
    consent_ = analyticsStorage;
    if (analyticsStorage) {
        if (!defaults_->string(clientIDKey))
            (void)defaults_->setString(clientIDKey, Uuid::random().uuidString());
        return;
    }
    dropQueue();
    (void)defaults_->remove(clientIDKey);
}

void HttpsTelemetryBackend::log(const std::string& name, const Parameters& parameters) {
    if (!sending()) return;
    Json params = Json::object();
    for (const auto& [key, value] : parameters)
        std::visit([&, &key = key](const auto& v) { params[key] = v; }, value);
    queue_.push_back(Json{
        {"name", name}, {"parameters", std::move(params)}, {"time", formatISO8601(main_.wallNow(), true)}});
    // flush keeps the queue when there is no client id, so this bound stops it from growing.
    while (queue_.size() > options_.maxQueued)
        queue_.pop_front();
    if (queue_.size() >= options_.batchSize) {
        flush();
        return;
    }
    // A running timer is left alone, so a steady stream of events cannot push the batch back.
    if (!flushTimer_ || flushTimer_.isCancelled())
        flushTimer_ = main_.postAfter(options_.flushInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->flush();
        });
}

void HttpsTelemetryBackend::setUserProperty(const std::optional<std::string>& value,
                                            const std::string& name) {
    if (value)
        userProperties_[name] = *value;
    else
        userProperties_.erase(name);
}

void HttpsTelemetryBackend::flush() {
    flushTimer_.cancel();
    flushTimer_ = {};
    if (queue_.empty() || !sending()) return;
    const auto clientID = defaults_->string(clientIDKey);
    if (!clientID) return;
    Json events = Json::array();
    for (auto& event : queue_)
        events.push_back(std::move(event));
    // From here the batch exists only in events: if writing, the secret check or the post fails,
    // it is not queued again.
    queue_.clear();
    auto body = json::write(
        Json{{"clientID", *clientID}, {"userProperties", userProperties_}, {"events", std::move(events)}},
        {.pretty = false});
    if (!body) return;
    // What leaves the program is never masked after the fact: a batch that held a secret is not sent.
    if (Redaction::redact(*body) != *body) {
        httpsLog().error("A usage-statistics batch held a registered secret and was dropped");
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = options_.endpoint;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(*body);
    request.timeout = std::chrono::seconds(20);
    // The task captures copies and not this, so it needs no member of the backend while it runs
    // off the main queue.
    poster_->async([client = options_.client, request = std::move(request), cancel = posting_] {
        auto answer = client.send(request, cancel);
        if (!answer)
            httpsLog().info("usage statistics not sent: " + answer.error().message());
        else if (answer->status < 200 || answer->status > 299)
            httpsLog().info("usage statistics not taken: status " + std::to_string(answer->status));
    });
}

void HttpsTelemetryBackend::dropQueue() {
    queue_.clear();
    flushTimer_.cancel();
    flushTimer_ = {};
    // The copies held by posts already handed over see this cancel; the fresh token keeps later
    // posts from starting out cancelled.
    posting_.cancel();
    posting_ = CancelToken();
}

} // namespace divezuz
