#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogSink.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/ThreadState.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace divezuz;
using divezuz::testing::KeyringSession;

namespace {

const std::string service = "com.maridel.Rurezov.destination";
const std::string label = "Divezuz stream key";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

class KeychainKeyStoreIntegration : public ::testing::Test {
protected:
    // One session for the whole process: the process keeps its first session-bus connection, so a
    // repeated run must find the same bus. It is stopped when the process exits.
    static void SetUpTestSuite() { session = &KeyringSession::shared(); }
    void SetUp() override { Redaction::unregisterAll(); }
    void TearDown() override { Redaction::unregisterAll(); }

    /// The secret as another keyring client reads it; no value when there is no item.
    static std::optional<std::string> lookedUp(const Uuid& id) {
        const auto r = session->secretTool({"lookup", "xdg:schema", service, "account", id.uuidString()});
        if (r.exitCode != 0) return std::nullopt;
        return r.output;
    }
    static std::string items(const Uuid& id) {
        return session->secretTool({"search", "--all", "xdg:schema", service, "account", id.uuidString()})
            .output;
    }

    static inline KeyringSession* session = nullptr;
};

TEST_F(KeychainKeyStoreIntegration, StoresReplacesReadsAndRemovesKeys) {
    KeychainKeyStore store(service, label);
    const auto id = Uuid::random(), other = Uuid::random();
    EXPECT_FALSE(store.key(id));
    EXPECT_FALSE(store.isPersisted(id));

    store.setKey("live_first_key_1234", id);
    EXPECT_TRUE(store.isPersisted(id)); // asked behind the store, so it waits for it
    EXPECT_EQ(store.key(id), "live_first_key_1234");
    EXPECT_EQ(lookedUp(id), "live_first_key_1234");
    const auto listing = items(id);
    EXPECT_NE(listing.find("label = " + label), std::string::npos) << listing;
    EXPECT_NE(listing.find("attribute.account = " + id.uuidString()), std::string::npos) << listing;

    // Replacing keeps one item per destination.
    store.setKey("live_second_key_5678", id);
    EXPECT_EQ(store.key(id), "live_second_key_5678");
    store.flush();
    EXPECT_EQ(lookedUp(id), "live_second_key_5678");
    EXPECT_EQ(count(items(id), "label = "), 1u);
    store.setKey("live_other_key_4321", other);

    // A later run finds the stored key and masks it from then on.
    Redaction::unregisterAll();
    store.flush();
    KeychainKeyStore nextRun(service, label);
    EXPECT_EQ(nextRun.readKey(id), "live_second_key_5678");
    EXPECT_EQ(Redaction::redact("live_second_key_5678"),
              "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20225678");
    KeychainKeyStore otherService("com.maridel.Rurezov.other", label); // services are kept apart
    EXPECT_FALSE(otherService.readKey(id));
    EXPECT_FALSE(otherService.isPersisted(id));

    store.setKey(std::nullopt, id);
    EXPECT_FALSE(store.key(id));
    EXPECT_FALSE(store.isPersisted(id));
    EXPECT_FALSE(lookedUp(id));
    EXPECT_EQ(store.key(other), "live_other_key_4321");

    // The empty string removes the item but stays in the cache for the run.
    store.setKey("live_third_key_0000", id);
    store.setKey("", id);
    EXPECT_EQ(store.key(id), "");
    EXPECT_FALSE(store.isPersisted(id));
    EXPECT_FALSE(lookedUp(id));

    store.deleteAll({});
    EXPECT_TRUE(store.isPersisted(other));
    store.deleteAll({id, other});
    EXPECT_FALSE(store.isPersisted(other));
    EXPECT_FALSE(KeychainKeyStore(service, label).readKey(other));
}

TEST_F(KeychainKeyStoreIntegration, FailedStoreKeepsThePreviousKeyAndSaysSo) {
    KeychainKeyStore store(service, label);
    const auto id = Uuid::random();
    store.setKey("live_kept_key_1111", id);
    ASSERT_TRUE(store.isPersisted(id));

    session->stopKeyring();
    std::vector<std::string> errors;
    setLogCaptureForTesting([&](const LogRecord& r) {
        if (r.level == LogLevel::Error) errors.emplace_back(r.message);
    });
    store.setKey("live_lost_key_2222", id);
    store.flush();
    setLogCaptureForTesting({});
    EXPECT_EQ(store.key(id), "live_lost_key_2222"); // usable for this run
    EXPECT_FALSE(store.isPersisted(id));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("live_lost_key_2222"), std::string::npos);
    EXPECT_NE(errors[0].find(id.uuidString()), std::string::npos);

    // The keyring comes back holding the previous key, and the new one is still reported unsaved.
    session->startKeyring();
    EXPECT_EQ(lookedUp(id), "live_kept_key_1111");
    EXPECT_FALSE(store.isPersisted(id));
    EXPECT_EQ(KeychainKeyStore(service, label).readKey(id), "live_kept_key_1111");

    // The refused key is offered again and kept now; the listener hears of it.
    EXPECT_TRUE(store.storeFailed(id));
    std::atomic<int> heard = 0;
    store.setOnChange([&] { ++heard; });
    store.retryFailedStores();
    store.flush();
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(store.storeFailed(id));
    EXPECT_TRUE(store.isPersisted(id));
    EXPECT_EQ(lookedUp(id), "live_lost_key_2222");
    store.setOnChange({});

    store.setKey("live_lost_key_2222", id);
    EXPECT_TRUE(store.isPersisted(id));
    EXPECT_EQ(lookedUp(id), "live_lost_key_2222");
    store.setKey(std::nullopt, id);
}

namespace {

/// A store of its own, and the kernel id of its keyring thread.
std::pair<std::unique_ptr<KeychainKeyStore>, pid_t> storeAndThread() {
    const auto before = divezuz::testing::threadIDsNamed("keys.keyring");
    auto store = std::make_unique<KeychainKeyStore>(service, label);
    store->flush(); // the thread names itself when it starts
    for (pid_t tid : divezuz::testing::threadIDsNamed("keys.keyring"))
        if (!before.contains(tid)) return {std::move(store), tid};
    return {std::move(store), -1};
}

/// Waits until a keyring call that started after `before` was taken sits blocked on the keyring: the call
/// runs on a thread of its own, asleep in poll() while the keyring does not answer.
bool waitUntilACallWaits(const std::set<pid_t>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (pid_t tid : divezuz::testing::threadIDsNamed("k.keyring.call"))
            if (!before.contains(tid) &&
                divezuz::testing::waitUntilBlockedIn(tid, divezuz::testing::pollCalls(),
                                                     std::chrono::milliseconds(100)))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/// Waits until thread `tid` of this process is gone from /proc. A joined thread can still be listed for a
/// moment: its joiner wakes as the kernel clears its id, before the kernel has taken the thread off its
/// lists. One that never ends (asleep on a keyring that does not answer) stays, and fails the wait.
bool threadGone(pid_t tid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::exists("/proc/self/task/" + std::to_string(tid))) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::set<pid_t> callThreads() {
    return divezuz::testing::threadIDsNamed("k.keyring.call");
}

/// Keeps the keyring daemon stopped (SIGSTOP) while it lives: it is on the bus but answers nothing, as
/// a busy or prompting keyring does.
struct StalledKeyring {
    explicit StalledKeyring(pid_t daemon) : daemon(daemon) {
        ok = daemon > 0 && ::kill(daemon, SIGSTOP) == 0;
    }
    ~StalledKeyring() { resume(); }
    void resume() {
        if (ok) ::kill(daemon, SIGCONT);
        ok = false;
    }
    pid_t daemon;
    bool ok = false;
};

} // namespace

// Nothing the caller asks waits for a keyring that does not answer, and its answers, when they come,
// land in the order the questions were asked: a read asked before a write does not undo it, and an older
// key never ends up over a newer one.
TEST_F(KeychainKeyStoreIntegration, AStalledKeyringHoldsNobodyUpAndAnswersInOrder) {
    const auto id = Uuid::random();
    {
        KeychainKeyStore earlier(service, label);
        earlier.setKey("live_earlier_key_0000", id);
    }
    const auto [made, thread] = storeAndThread();
    ASSERT_GT(thread, 0);
    KeychainKeyStore& store = *made;

    StalledKeyring stalled(session->pids()[1]);
    ASSERT_TRUE(stalled.ok);
    const auto before = callThreads();
    EXPECT_FALSE(store.key(id)) << "not read yet; the read starts and the call returns";
    ASSERT_TRUE(waitUntilACallWaits(before)) << "the read waits on the keyring";
    store.setKey("live_newer_key_1111", id);
    store.setKey("live_newest_key_2222", id);
    EXPECT_EQ(store.key(id), "live_newest_key_2222");
    EXPECT_TRUE(store.storePending(id));
    EXPECT_FALSE(store.storeFailed(id));

    stalled.resume();
    store.flush();
    EXPECT_FALSE(store.storePending(id));
    EXPECT_FALSE(store.storeFailed(id));
    EXPECT_EQ(store.key(id), "live_newest_key_2222") << "the read that came back late does not win";
    EXPECT_EQ(lookedUp(id), "live_newest_key_2222");
    EXPECT_EQ(count(items(id), "label = "), 1u);
    store.setKey(std::nullopt, id);
}

// A quit waits a while for the keyring, then gives up the calls still waiting and says in the log which
// keys were not saved; keys set after it stay in memory, said so too.
TEST_F(KeychainKeyStoreIntegration, AQuitEndsTheKeyringThreadAndSaysWhatWasNotSaved) {
    const auto id = Uuid::random(), later = Uuid::random();
    const auto [made, thread] = storeAndThread();
    ASSERT_GT(thread, 0);
    KeychainKeyStore& store = *made;
    std::vector<std::string> errors;
    std::mutex errorsLock;
    setLogCaptureForTesting([&](const LogRecord& r) {
        std::lock_guard guard(errorsLock);
        if (r.level == LogLevel::Error) errors.emplace_back(r.message);
    });
    {
        StalledKeyring stalled(session->pids()[1]);
        ASSERT_TRUE(stalled.ok);
        const auto before = callThreads();
        store.setKey("live_waiting_key_3333", id);
        ASSERT_TRUE(waitUntilACallWaits(before));
        store.shutdown(std::chrono::milliseconds(50));
        EXPECT_TRUE(threadGone(thread)) << "ended while the keyring still answers nothing";
        EXPECT_TRUE(store.storeFailed(id));
        EXPECT_FALSE(store.storePending(id));
        store.setKey("live_after_quit_key_4444", later);
        EXPECT_EQ(store.key(later), "live_after_quit_key_4444");
        EXPECT_TRUE(store.storeFailed(later));
    }
    setLogCaptureForTesting({});
    const auto said = [&](const std::string& part) {
        return std::ranges::any_of(errors,
                                   [&](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(said("did not answer within 0.05 s"));
    EXPECT_TRUE(said("Could not save the stream key of destination " + id.uuidString()));
    EXPECT_TRUE(said("1 stream key(s) that the keyring did not take are gone with this session"));
    EXPECT_TRUE(said(later.uuidString() + " was changed while quitting"));
    for (const auto& e : errors)
        EXPECT_EQ(e.find("live_"), std::string::npos) << e;
    // The keyring may still take the store it had been sent before the quit gave up on it.
    KeychainKeyStore(service, label).deleteAll({id, later});
}

// A locked keyring asks the desktop to unlock it; a quit while nobody answers that prompt ends anyway, and
// says the key it could not save. libsecret does not end a store waiting on a prompt when it is
// cancelled, so the quit must not wait for that call.
TEST_F(KeychainKeyStoreIntegration, AQuitEndsWhileTheKeyringsUnlockPromptIsUnanswered) {
    if (!divezuz::testing::haveProgram("Xvfb") || !std::filesystem::exists("/usr/libexec/gcr-prompter"))
        GTEST_SKIP() << "needs Xvfb and gcr-prompter";
    divezuz::testing::XvfbServer x(1024, 768);
    ASSERT_TRUE(x.running());
    session->stopKeyring();
    session->startKeyring(/*locked=*/true);
    auto prompter = session->startPrompter(x.display());
    std::vector<std::string> errors;
    std::mutex errorsLock;
    setLogCaptureForTesting([&](const LogRecord& r) {
        std::lock_guard guard(errorsLock);
        if (r.level == LogLevel::Error) errors.emplace_back(r.message);
    });

    const auto id = Uuid::random();
    auto store = std::make_shared<KeychainKeyStore>(service, label);
    store->setKey("live_prompted_key_5555", id);
    // The first call after the keyring came back may fail on what libsecret kept of the one before; the
    // studio offers a refused key again, and so does the test.
    ASSERT_TRUE(KeyringSession::waitForPrompt(x.display(), [&] {
        if (store->storeFailed(id)) store->retryFailedStores();
    })) << "the keyring asks to be unlocked";

    // The quit runs on a thread of its own, which holds the store while it runs, so that a hang fails the
    // test at this limit (far past the store's own wait) and leaves the store to that thread, instead of
    // holding the test in the store's destructor or a future's. It lets go of the store before it says it
    // is done, so that the store ends with the test.
    auto quitEnded = std::make_shared<std::promise<void>>();
    auto quit = quitEnded->get_future();
    std::thread([quitting = store, quitEnded]() mutable {
        quitting->shutdown(std::chrono::milliseconds(100));
        quitting.reset();
        quitEnded->set_value();
    }).detach();
    if (quit.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        setLogCaptureForTesting({}); // the errors it writes to end with the test
        FAIL() << "the quit hangs";
    }
    EXPECT_TRUE(store->storeFailed(id));
    store.reset();
    setLogCaptureForTesting({});
    const auto said = [&](const std::string& part) {
        return std::ranges::any_of(errors,
                                   [&](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(said("Could not save the stream key of destination " + id.uuidString()));
    EXPECT_TRUE(said("1 stream key(s) that the keyring did not take are gone with this session"));

    // The prompt the quit gave up on is the keyring's and stays up, and the keyring is still there to
    // take its answer: a quit that dismissed it would have ended gnome-keyring. Once answered, a later
    // store saves its key without asking again.
    ASSERT_TRUE(KeyringSession::waitForPrompt(x.display())) << "the prompt went with the quit";
    ASSERT_TRUE(session->answerPrompt(x.display()));
    const auto promptGone = [&] {
        for (int look = 0; look < 200; ++look) {
            if (divezuz::testing::run({"xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"},
                                      std::chrono::seconds(10), {{"DISPLAY", x.display()}})
                    .exitCode != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(promptGone()) << "the prompt did not take its answer";
    {
        // Another destination's: the store given up on may still land in its own time.
        const auto other = Uuid::random();
        KeychainKeyStore later(service, label);
        later.setKey("live_after_unlock_key_6666", other);
        later.flush();
        EXPECT_FALSE(later.storeFailed(other));
        EXPECT_EQ(lookedUp(other), "live_after_unlock_key_6666");
        later.deleteAll({id, other});
    }

    // The other tests find the keyring unlocked again, from its start.
    prompter->stop();
    session->stopKeyring();
    session->startKeyring();
}
