#include "platform/screencast/PortalConnection.h"

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/log/LogSink.h"

#include <fmt/format.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace divezuz {

namespace {

using SignalHandler = std::function<void(sd_bus_message*)>;
using TimerHandler = std::function<void()>;

// The handlers live on the heap behind a shared pointer: a handler may drop its own slot while it runs.
template <typename Handler> void deleteHandler(void* userdata) {
    delete static_cast<std::shared_ptr<Handler>*>(userdata);
}

template <typename Handler> std::shared_ptr<Handler> handlerOf(void* userdata) {
    return *static_cast<std::shared_ptr<Handler>*>(userdata);
}

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto handler = handlerOf<PortalConnection::ReplyHandler>(userdata);
    (*handler)(reply, sd_bus_message_get_error(reply));
    return 0;
}

int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto handler = handlerOf<SignalHandler>(userdata);
    (*handler)(message);
    return 0;
}

int onTimer(sd_event_source*, std::uint64_t, void* userdata) {
    auto handler = handlerOf<TimerHandler>(userdata);
    (*handler)();
    return 0;
}

std::string errnoText(int r) {
    return std::strerror(r < 0 ? -r : r);
}

} // namespace

struct PortalConnection::Loop {
    explicit Loop(std::optional<std::string> busAddress)
        : address(std::move(busAddress)), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Loop() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void run();
    void openBus();
    void runTasks();
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    const std::optional<std::string> address;
    const int wakeFd;
    std::thread thread;
    std::thread::id threadId;

    Mutex lock;
    std::deque<std::function<void()>> tasks GUARDED_BY(lock);
    bool stopping GUARDED_BY(lock) = false;

    // The portal thread's own.
    sd_event* event = nullptr;
    sd_bus* bus = nullptr;
    std::string busError;
    std::string sender; ///< our unique name as the portal writes it into request paths
    std::uint64_t nextToken = 1;
    Slot nameWatch;
    std::map<std::uint64_t, std::function<void()>> goneWatches;
    std::uint64_t nextWatch = 1;
};

void PortalConnection::Loop::run() {
    setCurrentThreadName("screencast.portal");
    sd_event_source* wakeSource = nullptr;
    if (sd_event_new(&event) < 0 || wakeFd < 0 ||
        sd_event_add_io(
            event, &wakeSource, wakeFd, EPOLLIN,
            [](sd_event_source*, int, std::uint32_t, void* self) {
                static_cast<Loop*>(self)->runTasks();
                return 0;
            },
            this) < 0) {
        // Without an event loop nothing could ever be answered: the process is out of descriptors.
        writeLog(LogLevel::Error, kLogSubsystem, "ScreenCast", "The screen-sharing thread could not start");
        std::abort();
    }
    openBus();
    runTasks(); // what was posted before the loop could be woken
    sd_event_loop(event);

    nameWatch.reset();
    goneWatches.clear();
    if (bus) {
        sd_bus_flush(bus); // closing calls queued by the last owners still reach the portal
        sd_bus_detach_event(bus);
        sd_bus_flush_close_unref(bus);
        bus = nullptr;
    }
    sd_event_source_unref(wakeSource);
    sd_event_unref(event);
    event = nullptr;
}

void PortalConnection::Loop::openBus() {
    int r = 0;
    if (!address) {
        r = sd_bus_open_user(&bus);
    } else if ((r = sd_bus_new(&bus)) >= 0) {
        if ((r = sd_bus_set_address(bus, address->c_str())) >= 0 && (r = sd_bus_set_bus_client(bus, 1)) >= 0)
            r = sd_bus_start(bus);
    }
    const char* unique = nullptr;
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    if (r >= 0) r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) {
        busError = fmt::format("The session bus cannot be reached ({})", errnoText(r));
        writeLog(LogLevel::Error, kLogSubsystem, "ScreenCast", busError);
        if (bus) sd_bus_unref(bus);
        bus = nullptr;
        return;
    }
    // ":1.42" becomes "1_42" in the portal's request paths.
    for (const char* c = unique; *c; ++c)
        if (*c != ':') sender += *c == '.' ? '_' : *c;

    auto handler = std::make_shared<SignalHandler>([this](sd_bus_message* m) {
        const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return;
        if (!newOwner || *newOwner) return;
        writeLog(LogLevel::Info, kLogSubsystem, "ScreenCast", "The desktop portal left the session bus");
        auto watches = goneWatches; // a watch may remove itself or others
        for (auto& [id, watch] : watches)
            if (goneWatches.count(id)) watch();
    });
    sd_bus_slot* slot = nullptr;
    auto* userdata = new std::shared_ptr<SignalHandler>(std::move(handler));
    r = sd_bus_add_match_async(bus, &slot,
                               "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                               "arg0='org.freedesktop.portal.Desktop'",
                               onSignal, nullptr, userdata);
    if (r < 0) {
        delete userdata;
        return;
    }
    sd_bus_slot_set_destroy_callback(slot, deleteHandler<SignalHandler>);
    nameWatch.reset(slot);
}

void PortalConnection::Loop::runTasks() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
    for (;;) {
        std::function<void()> task;
        {
            LockGuard guard(lock);
            if (tasks.empty()) {
                if (stopping) sd_event_exit(event, 0);
                return;
            }
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
}

std::shared_ptr<PortalConnection> PortalConnection::forBus(const std::optional<std::string>& address) {
    static Mutex registryLock;
    static std::map<std::string, std::weak_ptr<PortalConnection>> registry;
    LockGuard guard(registryLock);
    const std::string key = address ? "=" + *address : std::string();
    if (auto existing = registry[key].lock()) return existing;
    auto loop = std::make_shared<Loop>(address);
    loop->thread = std::thread([loop] { loop->run(); });
    loop->threadId = loop->thread.get_id();
    std::shared_ptr<PortalConnection> connection(new PortalConnection(loop));
    registry[key] = connection;
    return connection;
}

PortalConnection::~PortalConnection() {
    {
        LockGuard guard(loop_->lock);
        loop_->stopping = true;
    }
    loop_->wake();
    // The last owner let go inside a task on the portal thread: the thread keeps the loop alive and ends
    // as soon as that task returns.
    if (onPortalThread()) {
        loop_->thread.detach();
    } else {
        loop_->thread.join();
    }
}

void PortalConnection::post(std::function<void()> task) {
    {
        LockGuard guard(loop_->lock);
        loop_->tasks.push_back(std::move(task));
    }
    loop_->wake();
}

bool PortalConnection::onPortalThread() const {
    return std::this_thread::get_id() == loop_->threadId;
}

void PortalConnection::SlotUnref::operator()(sd_bus_slot* slot) const {
    sd_bus_slot_unref(slot);
}

void PortalConnection::TimerUnref::operator()(sd_event_source* source) const {
    sd_event_source_disable_unref(source);
}

void PortalConnection::MessageUnref::operator()(sd_bus_message* message) const {
    sd_bus_message_unref(message);
}

sd_bus* PortalConnection::bus() const {
    return loop_->bus;
}

const std::string& PortalConnection::busError() const {
    return loop_->busError;
}

PortalConnection::Message PortalConnection::newCall(const char* path, const char* interface,
                                                    const char* member) const {
    sd_bus_message* m = nullptr;
    if (!loop_->bus ||
        sd_bus_message_new_method_call(loop_->bus, &m, kPortalBusName, path, interface, member) < 0)
        return nullptr;
    return Message(m);
}

std::string PortalConnection::newToken() {
    return fmt::format("divezuz{}", loop_->nextToken++);
}

std::string PortalConnection::requestPath(std::string_view token) const {
    return fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", loop_->sender, token);
}

std::expected<PortalConnection::Slot, std::string>
PortalConnection::call(sd_bus_message* message, std::chrono::milliseconds timeout, ReplyHandler handler) {
    if (!loop_->bus) return std::unexpected(loop_->busError);
    auto* userdata = new std::shared_ptr<ReplyHandler>(std::make_shared<ReplyHandler>(std::move(handler)));
    sd_bus_slot* slot = nullptr;
    const auto usec = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    int r = sd_bus_call_async(loop_->bus, &slot, message, onReply, userdata, usec);
    if (r < 0) {
        delete userdata;
        return std::unexpected(fmt::format("The call could not be sent ({})", errnoText(r)));
    }
    sd_bus_slot_set_destroy_callback(slot, deleteHandler<ReplyHandler>);
    return Slot(slot);
}

void PortalConnection::letGo(Slot slot) {
    if (!slot) return;
    sd_bus_slot_set_floating(slot.get(), 1);
    sd_bus_slot_unref(slot.release());
}

PortalConnection::Slot PortalConnection::match(const std::string& rule,
                                               std::function<void(sd_bus_message*)> handler) {
    if (!loop_->bus) return nullptr;
    auto* userdata = new std::shared_ptr<SignalHandler>(std::make_shared<SignalHandler>(std::move(handler)));
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(loop_->bus, &slot, rule.c_str(), onSignal, nullptr, userdata) < 0) {
        delete userdata;
        return nullptr;
    }
    sd_bus_slot_set_destroy_callback(slot, deleteHandler<SignalHandler>);
    return Slot(slot);
}

PortalConnection::Timer PortalConnection::after(std::chrono::milliseconds delay,
                                                std::function<void()> handler) {
    auto* userdata = new std::shared_ptr<TimerHandler>(std::make_shared<TimerHandler>(std::move(handler)));
    sd_event_source* source = nullptr;
    const auto usec = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(delay).count());
    if (sd_event_add_time_relative(loop_->event, &source, CLOCK_MONOTONIC, usec, 0, onTimer, userdata) < 0) {
        delete userdata;
        return nullptr;
    }
    sd_event_source_set_destroy_callback(source, deleteHandler<TimerHandler>);
    return Timer(source);
}

void PortalConnection::send(sd_bus_message* message) {
    if (!loop_->bus || !message) return;
    sd_bus_message_set_expect_reply(message, 0);
    sd_bus_send(loop_->bus, message, nullptr);
}

std::uint64_t PortalConnection::watchPortalGone(std::function<void()> handler) {
    const auto id = loop_->nextWatch++;
    loop_->goneWatches.emplace(id, std::move(handler));
    return id;
}

void PortalConnection::unwatchPortalGone(std::uint64_t id) {
    loop_->goneWatches.erase(id);
}

std::string portalSignalRule(std::string_view path, std::string_view interface, std::string_view member) {
    return fmt::format("type='signal',sender='{}',path='{}',interface='{}',member='{}'", kPortalBusName, path,
                       interface, member);
}

} // namespace divezuz
