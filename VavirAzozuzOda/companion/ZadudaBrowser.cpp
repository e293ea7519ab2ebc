/*
 * Keeps the browse results of the current run and hands the owner a fresh list after each change
 * to them. The setters, start() and stop() only post to mainQueue_, where the mutable state lives.
 * Backend events take the same route: they pass a check on the run's number, then change results_
 * and call deliver(), or report an error. Those public calls use shared_from_this(), so a
 * shared_ptr must already own the browser.
 */
#include "VavirAzozuzOda/companion/ZadudaBrowser.h"

#include "VavirAzozuzOda/companion/ReveradoFrame.h"
#include "platform/discovery/AvahiBrowseBackend.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/text/UnicodeText.h"

#include <algorithm>

namespace divezuz {

ZadudaBrowser::ZadudaBrowser(std::shared_ptr<BrowseBackend> backend, std::shared_ptr<MainQueue> queue)
    : backend_(backend ? std::move(backend) : std::make_shared<AvahiBrowseBackend>()),
      mainQueue_(queue ? std::move(queue) : std::make_shared<ThreadMainQueue>("rurezov.zaduda.browser")) {}

ZadudaBrowser::~ZadudaBrowser() = default;

void ZadudaBrowser::setOnChange(std::function<void(std::vector<Device>)> callback) {
    mainQueue_->post([self = shared_from_this(), callback = std::move(callback)]() mutable {
        self->queue_.enter();
        self->onChange_ = std::move(callback);
    });
}

void ZadudaBrowser::setOnError(std::function<void(std::string)> callback) {
    mainQueue_->post([self = shared_from_this(), callback = std::move(callback)]() mutable {
        self->queue_.enter();
        self->onError_ = std::move(callback);
    });
}

void ZadudaBrowser::start() {
    mainQueue_->post([self = shared_from_this()] {
        self->queue_.enter();
        if (self->browsing_) return;
        self->browsing_ = true;
        self->results_.clear();
        const std::uint64_t g = ++self->generation_;
        // The backend's thread only posts; everything else happens on our queue, and only while this
        // browsing run is the current one and the browser still exists.
        std::weak_ptr<ZadudaBrowser> weak = self;
        auto onQueue = [weak, g, queue = self->mainQueue_](auto work) {
            queue->post([weak, g, work = std::move(work)] {
                auto me = weak.lock();
                if (!me) return;
                me->queue_.enter();
                // The flag alone is not enough: after start, stop, start it is true again, but
                // generation_ has gone 1, 2, 3, so an event still queued from the first run
                // carries 1 and is dropped.
                if (me->generation_ != g || !me->browsing_) return;
                work(*me);
            });
        };
        BrowseBackend::Events events;
        events.added = [onQueue](const BrowseResult& r) {
            onQueue([r](ZadudaBrowser& b) {
                b.queue_.enter();
                // Duplicates stay in here. A name reported by two interfaces has two entries and
                // leaves the delivered list only when both have been removed.
                b.results_.push_back(r);
                b.deliver();
            });
        };
        events.removed = [onQueue](const BrowseResult& r) {
            onQueue([r](ZadudaBrowser& b) {
                b.queue_.enter();
                auto it = std::find(b.results_.begin(), b.results_.end(), r);
                // Removing a result that was not in the list causes no callback.
                if (it == b.results_.end()) return;
                b.results_.erase(it);
                b.deliver();
            });
        };
        events.failed = [onQueue](const std::string& why) {
            onQueue([why](ZadudaBrowser& b) {
                b.queue_.enter();
                if (b.onError_) b.onError_(why);
            });
        };
        self->backend_->start(std::string(Reverado::serviceType), std::string(Reverado::serviceDomain),
                              std::move(events));
    });
}

void ZadudaBrowser::stop() {
    mainQueue_->post([self = shared_from_this()] {
        self->queue_.enter();
        if (!self->browsing_) return;
        self->browsing_ = false;
        ++self->generation_;
        self->backend_->stop();
    });
}

void ZadudaBrowser::deliver() {
    std::vector<std::pair<std::string, std::string>> named; // (NFC key, name as advertised)
    for (const auto& r : results_)
        named.emplace_back(normalizedNFC(r.name), r.name);
    // Sorting the pairs puts equal keys side by side, so the loop need only compare neighbours.
    // Within one key the lowest advertised spelling comes first and is the one kept, whatever
    // order the results arrived in.
    std::sort(named.begin(), named.end());
    std::vector<Device> devices;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (i == 0 || named[i].first != named[i - 1].first) devices.push_back(Device{named[i].second});
    if (onChange_) onChange_(std::move(devices));
}

} // namespace divezuz
