#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"

#include "VavirAzozuzOda/log/Redaction.h"

#include <fmt/format.h>

#include <future>
#include <utility>

namespace divezuz {

KeychainKeyStore::KeychainKeyStore(std::string service, std::string label)
    : keyring_(std::move(service)), label_(std::move(label)) {}

KeychainKeyStore::~KeychainKeyStore() {
    shutdown(quitWait);
}

std::uint64_t KeychainKeyStore::latestWrite(const Uuid& destination) const {
    const auto it = writes_.find(destination);
    return it == writes_.end() ? 0 : it->second.latest;
}

std::optional<std::string> KeychainKeyStore::key(const Uuid& destination) {
    std::uint64_t since = 0;
    {
        LockGuard guard(lock_);
        if (const auto it = cache_.find(destination); it != cache_.end()) return it->second;
        if (closed_ || locked_ || !reading_.insert(destination).second) return std::nullopt;
        since = latestWrite(destination);
    }
    queue_.async([this, destination, since] {
        onQueue_.enter();
        bool wasLocked = false;
        {
            LockGuard guard(lock_);
            wasLocked = locked_;
        }
        const bool found = fetch(destination, since).has_value();
        bool nowLocked = false;
        {
            LockGuard guard(lock_);
            reading_.erase(destination);
            nowLocked = locked_;
        }
        // A miss is not cached and not told, so the next call asks again; a keyring found locked is told.
        if (found || nowLocked != wasLocked) changed();
    });
    return std::nullopt;
}

std::optional<std::string> KeychainKeyStore::readKey(const Uuid& destination) {
    std::uint64_t since = 0;
    {
        LockGuard guard(lock_);
        if (const auto it = cache_.find(destination); it != cache_.end()) return it->second;
        if (closed_) return std::nullopt;
        since = latestWrite(destination);
    }
    std::optional<std::string> found;
    // Behind the writes already asked for, so that it reads what they left.
    queue_.sync([&] {
        onQueue_.enter();
        found = fetch(destination, since);
    });
    return found;
}

std::optional<std::string> KeychainKeyStore::fetch(const Uuid& destination, std::uint64_t since) {
    {
        LockGuard guard(lock_);
        if (const auto it = cache_.find(destination); it != cache_.end()) return it->second;
        // One prompt for all the reads waiting behind the one that found the keyring locked.
        if (closed_ || locked_) return std::nullopt;
    }
    // Told from the keyring's call while its prompt is up: the views say what the keys wait for.
    const auto found = keyring_.find(destination.uuidString(), [this] {
        {
            LockGuard guard(lock_);
            prompting_ = true;
        }
        changed();
    });
    bool prompted = false;
    {
        LockGuard guard(lock_);
        prompted = std::exchange(prompting_, false);
    }
    // The prompt is gone, answered or given up: the views stop saying that the keys wait for it.
    if (prompted) changed();
    if (!found && found.error().kind == KeyringError::Kind::locked) {
        bool first = false;
        {
            LockGuard guard(lock_);
            first = !std::exchange(locked_, true);
        }
        if (first) log_.info("The keyring stayed locked when asked to unlock; its stream keys are not read");
        return std::nullopt;
    }
    if (!found || !*found) return std::nullopt;
    Redaction::registerSecret(**found);
    LockGuard guard(lock_);
    // A key set or removed since the read was asked for knows better than the item did.
    if (latestWrite(destination) != since) {
        const auto it = cache_.find(destination);
        return it == cache_.end() ? std::nullopt : std::optional(it->second);
    }
    cache_.insert_or_assign(destination, **found);
    return **found;
}

void KeychainKeyStore::setKey(const std::optional<std::string>& value, const Uuid& destination) {
    const bool storesKey = value && !value->empty();
    if (storesKey) Redaction::registerSecret(*value);
    std::uint64_t number = 0;
    {
        LockGuard guard(lock_);
        if (value)
            cache_.insert_or_assign(destination, *value);
        else
            cache_.erase(destination);
        unsaved_.erase(destination);
        if (closed_) {
            if (storesKey) unsaved_.insert(destination);
        } else {
            auto& writes = writes_[destination];
            writes.latest = number = ++writeCount_;
            ++writes.waiting;
        }
    }
    if (number == 0) {
        log_.error(fmt::format("The stream key of destination {} was changed while quitting; the keyring was "
                               "not asked, so the change lasts for this session only",
                               destination.uuidString()));
        return;
    }
    queue_.async([this, destination, value, number] {
        onQueue_.enter();
        write(destination, value, number);
    });
}

void KeychainKeyStore::write(const Uuid& destination, const std::optional<std::string>& value,
                             std::uint64_t number) {
    {
        LockGuard guard(lock_);
        auto& writes = writes_[destination];
        // A later write of the same key waits behind this one: it alone goes to the keyring, so an
        // older value can never land after a newer one.
        if (writes.latest != number) {
            --writes.waiting;
            return;
        }
    }
    const auto account = destination.uuidString();
    const bool storesKey = value && !value->empty();
    // Stored in one step: the keyring replaces an existing item, so a failure leaves the previous key.
    const auto done = storesKey ? keyring_.store(account, label_, *value) : keyring_.remove(account);
    {
        LockGuard guard(lock_);
        auto& writes = writes_[destination];
        --writes.waiting;
        if (storesKey && !done && writes.latest == number) unsaved_.insert(destination);
        // A store that got through had the keyring unlocked: the keys it holds can be read now.
        if (storesKey && done) locked_ = false;
    }
    if (!done && storesKey)
        log_.error(
            fmt::format("Could not save the stream key of destination {} in the keyring; it is kept for "
                        "this session only: {}",
                        account, done.error().message()));
    else if (!done)
        log_.error(fmt::format("Could not remove the stream key of destination {} from the keyring: {}",
                               account, done.error().message()));
    changed();
}

bool KeychainKeyStore::isPersisted(const Uuid& destination) {
    bool held = false;
    queue_.sync([&] {
        onQueue_.enter();
        {
            LockGuard guard(lock_);
            if (unsaved_.contains(destination) || closed_) return;
        }
        const auto found = keyring_.contains(destination.uuidString());
        held = found && *found;
    });
    return held;
}

bool KeychainKeyStore::storeFailed(const Uuid& destination) {
    LockGuard guard(lock_);
    return unsaved_.contains(destination);
}

bool KeychainKeyStore::storePending(const Uuid& destination) {
    LockGuard guard(lock_);
    const auto it = writes_.find(destination);
    return it != writes_.end() && it->second.waiting > 0;
}

void KeychainKeyStore::retryFailedStores() {
    {
        LockGuard guard(lock_);
        // One retry at a time: a keyring that does not answer gets no pile of them.
        if (closed_ || retryQueued_ || unsaved_.empty()) return;
        retryQueued_ = true;
    }
    queue_.async([this] {
        onQueue_.enter();
        retry();
    });
}

void KeychainKeyStore::retry() {
    struct Pending {
        Uuid destination;
        std::string value;
        std::uint64_t number;
    };
    std::vector<Pending> pending;
    {
        LockGuard guard(lock_);
        for (const auto& destination : unsaved_) {
            const auto it = cache_.find(destination);
            // A write still waiting stores its own value.
            if (it == cache_.end() || writes_[destination].waiting > 0) continue;
            pending.push_back({destination, it->second, latestWrite(destination)});
        }
    }
    bool saved = false;
    for (const auto& [destination, value, number] : pending) {
        if (!keyring_.store(destination.uuidString(), label_, value)) continue;
        LockGuard guard(lock_);
        if (latestWrite(destination) == number && unsaved_.erase(destination)) saved = true;
    }
    {
        LockGuard guard(lock_);
        retryQueued_ = false;
    }
    if (!saved) return;
    log_.info("Stream keys that the keyring refused before are saved in it now");
    changed();
}

bool KeychainKeyStore::keysLocked() {
    LockGuard guard(lock_);
    return locked_;
}

void KeychainKeyStore::askToUnlock() {
    {
        LockGuard guard(lock_);
        if (!locked_) return;
        locked_ = false;
    }
    // The listener's next reads ask the keyring, and the first of them has it prompt again.
    changed();
}

bool KeychainKeyStore::waitingForUnlock() {
    LockGuard guard(lock_);
    return prompting_;
}

void KeychainKeyStore::setOnChange(std::function<void()> listener) {
    LockGuard guard(listenerLock_);
    listener_ = std::move(listener);
}

void KeychainKeyStore::changed() {
    LockGuard guard(listenerLock_);
    if (listener_) listener_();
}

void KeychainKeyStore::flush() {
    queue_.sync([] {});
}

void KeychainKeyStore::shutdown(std::chrono::milliseconds wait) {
    int waiting = 0;
    bool prompting = false;
    {
        LockGuard guard(lock_);
        if (closed_) return;
        closed_ = true;
        prompting = prompting_;
        for (const auto& [destination, writes] : writes_)
            waiting += writes.waiting;
    }
    // A read waits for a person to answer the keyring's unlock prompt, which no quit can hurry: the
    // studio stops waiting at once, and what is queued behind that read fails now. The prompt stays the
    // keyring's, up until it is answered or cancelled (it cannot be taken down safely, see SecretService).
    if (prompting) {
        log_.info(
            "Quitting without waiting for an answer to the keyring's unlock prompt; the prompt stays up "
            "until it is answered or cancelled");
        keyring_.cancel();
    }
    if (waiting > 0)
        log_.info(
            fmt::format("Waiting for the keyring to take {} stream key change(s) before quitting", waiting));
    auto drained = std::make_shared<std::promise<void>>();
    auto done = drained->get_future();
    queue_.async([drained] { drained->set_value(); });
    if (done.wait_for(wait) != std::future_status::ready) {
        log_.error(
            fmt::format("The keyring did not answer within {:g} s; the stream keys still waiting for it "
                        "are not saved",
                        std::chrono::duration<double>(wait).count()));
        keyring_.cancel();
    }
    // Whatever is still queued now fails at once (and is logged as it does) if the keyring was given up.
    queue_.shutdown();
    std::size_t lost = 0;
    {
        LockGuard guard(lock_);
        lost = unsaved_.size();
    }
    if (lost > 0)
        log_.error(
            fmt::format("{} stream key(s) that the keyring did not take are gone with this session", lost));
}

void KeychainKeyStore::deleteAll(const std::vector<Uuid>& destinations) {
    for (const auto& destination : destinations)
        setKey(std::nullopt, destination);
}

} // namespace divezuz
