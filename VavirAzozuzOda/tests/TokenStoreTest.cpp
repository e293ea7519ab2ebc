/*
 * Checks when a token is renewed, how concurrent callers share one renewal, and what reaches the
 * key store. The fixture joins a counting key store to a refresh function that bumps a counter and
 * then calls `answer`, which a test may replace. In the concurrent tests that answer holds the
 * refresh open until the other callers are seen sleeping on it, so the sharing is really
 * exercised. Times are passed in as a fixed `now`, which keeps the expiry limits exact.
 */
#include "VavirAzozuzOda/services/TokenStore.h"

#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/services/AccountKeyID.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <mutex>
#include <thread>

using namespace divezuz;

namespace {

/// Counts what reaches the key store, to show that a refresh is saved exactly once.
class CountingKeyStore final : public KeyStore {
public:
    std::optional<std::string> key(const Uuid& id) override { return inner.key(id); }
    void setKey(const std::optional<std::string>& value, const Uuid& id) override {
        // Counted before forwarding, and deletions count too, since they arrive here as an empty
        // value.
        ++writes;
        inner.setKey(value, id);
    }
    InMemoryKeyStore inner;
    std::atomic<int> writes = 0;
};

const Date now{800'000'000};

/// The futex a thread of this process sleeps on, if it sleeps on one.
std::optional<std::string> futexOf(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number, address;
    // The first field is the system call number and the second its first argument, which for a
    // futex call is the address slept on. A running thread's file holds a single word, so reading
    // the address fails and the result is empty.
    if (!(file >> number >> address) || number != "202") return std::nullopt;
    return address;
}

/// Callers that each announce their thread and then ask the store for a token. `arrived` holds once every
/// caller but the refreshing one sleeps on one and the same futex: with the store's lock free while the
/// refresh runs, that can only be the wait for the refresh.
class Callers {
public:
    // The results are sized once, before any thread starts, so each thread can write its own
    // element without a lock.
    explicit Callers(int count) : results(count, std::unexpected(OAuthError{})), start_(count) {}

    void run(TokenStore& store) {
        for (std::size_t i = 0; i < results.size(); ++i)
            threads_.emplace_back([this, &store, i] {
                // Releases the callers together, once the last thread has arrived.
                start_.arrive_and_wait();
                {
                    std::lock_guard lock(lock_);
                    // Recorded before the store is asked, so that a thread that goes to sleep in
                    // there is already known to othersWait().
                    tids_.push_back(gettid());
                }
                results[i] = store.validToken(now);
            });
    }

    /// Waits (called from the refresh) until the others wait on it, or a second refresh shows they did not.
    void awaitOthers(const std::atomic<int>& refreshes) {
        const auto self = gettid();
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The fixture raises the counter before calling `answer`, so it reads 1 during the first
        // refresh and 2 once a second begins. The time cap keeps a missed wait from hanging the
        // test.
        while (refreshes == 1 && std::chrono::steady_clock::now() < cap && !othersWait(self))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void join() {
        for (auto& t : threads_)
            t.join();
    }

    std::vector<std::expected<OAuthToken, OAuthError>> results;

private:
    bool othersWait(pid_t self) {
        std::lock_guard lock(lock_);
        // A caller that has not announced itself yet may still be on its way to the store, so it
        // must not pass as waiting.
        if (tids_.size() != results.size()) return false;
        std::optional<std::string> shared;
        for (auto tid : tids_) {
            if (tid == self) continue;
            auto futex = futexOf(tid);
            // One caller awake, or asleep on a different address, means they are not all waiting
            // for the same thing yet.
            if (!futex || (shared && futex != shared)) return false;
            shared = futex;
        }
        return true;
    }

    std::latch start_;
    std::mutex lock_;
    std::vector<pid_t> tids_;
    std::vector<std::thread> threads_;
};

OAuthToken tokenExpiringIn(double seconds) {
    return OAuthToken{"access-old-1", "refresh-old-1", now.addingTimeInterval(seconds), {"s"}, "Bearer",
                      "42",           "someone"};
}

} // namespace

class TokenStoreTest : public ::testing::Test {
protected:
    // The masks are shared by the whole process and would otherwise carry over into the next test.
    void TearDown() override { Redaction::unregisterAll(); }

    // The key store and the counter are declared before the store that uses them, so they are
    // built first and destroyed last.
    CountingKeyStore keys;
    std::atomic<int> refreshes = 0;
    std::function<std::expected<OAuthToken, OAuthError>(const OAuthToken&)> answer =
        [](const OAuthToken& old) -> std::expected<OAuthToken, OAuthError> {
        auto renewed = old;
        renewed.accessToken = "access-new-2";
        renewed.expiresAt = now.addingTimeInterval(3600);
        return renewed;
    };
    // The function looks up `answer` at each refresh, so a test can replace it after the store has
    // been made.
    std::shared_ptr<TokenStore> store =
        TokenStore::make(PlatformAccount::twitch, keys, [this](const OAuthToken& t) {
            ++refreshes;
            return answer(t);
        });
};

TEST_F(TokenStoreTest, RefreshesOnlyWithinTheLastTwoMinutes) {
    // The limit is inclusive: 121 seconds left keeps the token, 120 renews it, and so does one
    // that expired 5 seconds ago.
    for (auto [left, refreshed] : {std::pair{121.0, false}, {120.0, true}, {-5.0, true}}) {
        store->save(tokenExpiringIn(left));
        refreshes = 0;
        auto token = store->validToken(now);
        ASSERT_TRUE(token);
        EXPECT_EQ(refreshes, refreshed ? 1 : 0) << left;
        EXPECT_EQ(token->accessToken, refreshed ? "access-new-2" : "access-old-1") << left;
    }
    store->save(tokenExpiringIn(3600));
    refreshes = 0;
    // A forced refresh ignores the 3600 seconds still left.
    ASSERT_TRUE(store->forceRefresh());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(TokenStoreTest, TenConcurrentCallersShareOneRefreshAndOneSave) {
    store->save(tokenExpiringIn(30));
    // Drops the write made by the save above, so the one expected below is the renewed token's.
    keys.writes = 0;
    Callers callers(10);
    answer = [&](const OAuthToken& old) -> std::expected<OAuthToken, OAuthError> {
        callers.awaitOthers(refreshes);
        auto renewed = old;
        renewed.accessToken = "access-new-2";
        renewed.expiresAt = now.addingTimeInterval(3600);
        return renewed;
    };
    callers.run(*store);
    callers.join();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(keys.writes, 1);
    for (const auto& r : callers.results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->accessToken, "access-new-2");
    }
}

TEST_F(TokenStoreTest, AFailedRefreshReachesEveryWaiterAndKeepsTheToken) {
    const auto original = tokenExpiringIn(10);
    store->save(original);
    Callers callers(4);
    answer = [&](const OAuthToken&) -> std::expected<OAuthToken, OAuthError> {
        callers.awaitOthers(refreshes);
        return std::unexpected(OAuthError::refreshFailed("invalid_grant"));
    };
    callers.run(*store);
    callers.join();
    EXPECT_EQ(refreshes, 1);
    for (const auto& r : callers.results) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), OAuthError::refreshFailed("invalid_grant"));
    }
    // The failure must leave the token intact both in memory and in the key store.
    EXPECT_EQ(store->current(), original);
    EXPECT_EQ(OAuthToken::decode(*keys.key(store->slot())), original);
    // The next caller tries again.
    EXPECT_FALSE(store->validToken(now));
    // The failure is not remembered: a later call starts a second refresh instead of returning the
    // old error.
    EXPECT_EQ(refreshes, 2);
}

TEST_F(TokenStoreTest, SignOutDeletesTheSlot) {
    store->save(tokenExpiringIn(3600));
    // The slot id is derived from the account's name, so it can be computed without the store.
    EXPECT_TRUE(keys.key(AccountKeyID::uuid("oauth.twitch.current")));
    store->signOut();
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(keys.key(store->slot()));
    EXPECT_EQ(store->validToken(now).error().message(),
              "Your sign-in expired (not signed in). Sign in again.");
    EXPECT_EQ(store->forceRefresh().error(), OAuthError::refreshFailed("not signed in"));
}

TEST_F(TokenStoreTest, ReadsWhatItWroteAndLeavesUnreadableValuesAlone) {
    const auto token = tokenExpiringIn(3600);
    store->save(token);
    // Reading a saved token needs no refresh function.
    auto fresh = TokenStore::make(PlatformAccount::twitch, keys, nullptr);
    EXPECT_EQ(fresh->current(), token);
    // Both tokens are masked in every log line from now on.
    EXPECT_EQ(Redaction::redact("t=access-old-1 r=refresh-old-1").find("old-1"), std::string::npos);

    // Written straight to the inner store. The value lacks fields such as the refresh token, so
    // the account counts as signed out, yet the entry must stay in place.
    keys.inner.setKey(R"({"accessToken":"a","expiresAt":1,"scopes":[]})",
                      AccountKeyID::uuid("oauth.youtube.current"));
    auto youtube = TokenStore::make(PlatformAccount::youtube, keys, nullptr);
    EXPECT_FALSE(youtube->isSignedIn());
    EXPECT_TRUE(keys.key(youtube->slot()));
}

TEST_F(TokenStoreTest, SourcesHandOutAccessTokens) {
    // The source's current() takes no time, so the test's `now` cannot be passed to it; the expiry
    // is put very far ahead to keep a refresh from being due.
    store->save(tokenExpiringIn(1e9));
    auto source = store->source();
    EXPECT_EQ(source.current(), "access-old-1");
    ASSERT_TRUE(source.forceRefresh);
    EXPECT_EQ(source.forceRefresh(), "access-new-2");
    auto fixed = TokenSource::fixed("abc");
    EXPECT_EQ(fixed.current(), "abc");
    // A fixed token has nothing to renew it, so the function is empty and must be tested before it
    // is called.
    EXPECT_FALSE(fixed.forceRefresh);
}
