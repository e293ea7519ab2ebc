/*
 * Checks the two key stores where no keyring is reachable: keys are held for the run, replaced or
 * removed per id, and registered with Redaction so that logged text masks them. Redaction's
 * registrations and the log capture are process-wide, so the tests clear them before and after
 * use. The keychain test removes the bus variables before it builds its store.
 */
#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogSink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace divezuz;

namespace {

const std::string kKeyringService = "com.maridel.Rurezov.destination";
const std::string kKeyLabel = "Divezuz stream key";

/// Clears a variable for the test and puts it back afterwards.
class UnsetEnv {
public:
    // Keeps the pointer, not a copy, so the name must outlive the guard; string literals do.
    explicit UnsetEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) previous_ = value;
        ::unsetenv(name);
    }
    // A variable that was absent beforehand is not touched here.
    ~UnsetEnv() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// Collects log records while it lives. The installed callback holds `this`, so the destructor must
// take it out before the records go.
struct CapturedLog {
    CapturedLog() {
        setLogCaptureForTesting([this](const LogRecord& r) {
            // Text is copied into strings so that entries stay valid after the callback returns.
            records.push_back({r.level, std::string(r.category), std::string(r.message)});
        });
    }
    ~CapturedLog() { setLogCaptureForTesting({}); }

    struct Entry {
        LogLevel level;
        std::string category, message;
    };
    std::vector<Entry> records;
};

} // namespace

TEST(InMemoryKeyStore, HoldsKeysForTheRunAndRegistersThem) {
    Redaction::unregisterAll();
    InMemoryKeyStore store;
    const auto a = Uuid::random(), b = Uuid::random();
    EXPECT_FALSE(store.key(a));
    EXPECT_FALSE(store.isPersisted(a));

    store.setKey("live_memory_key_0001", a);
    store.setKey("other", b);
    EXPECT_EQ(store.key(a), "live_memory_key_0001");
    EXPECT_TRUE(store.isPersisted(a)); // true exactly while a key is held
    // The mask is eight bullets plus the last four characters, whatever the key's length: this key
    // has 20 characters, the one in the next test 21.
    EXPECT_EQ(Redaction::redact("k=live_memory_key_0001"),
              "k=\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20220001");

    store.setKey("live_memory_key_0002", a);
    EXPECT_EQ(store.key(a), "live_memory_key_0002");
    // Setting no value removes this id's key and leaves the other id's alone.
    store.setKey(std::nullopt, a);
    EXPECT_FALSE(store.key(a));
    EXPECT_FALSE(store.isPersisted(a));
    EXPECT_EQ(store.key(b), "other");
    Redaction::unregisterAll();
}

// Without a session bus nothing is contacted: keys stay in memory, say they are not persisted, and the
// failure is logged without the key.
TEST(KeychainKeyStore, WithoutKeyringKeepsKeysInMemoryOnly) {
    // Declared before the store, so the variables come back only after the store is destroyed.
    UnsetEnv bus("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
    Redaction::unregisterAll();
    CapturedLog log;
    KeychainKeyStore store(kKeyringService, kKeyLabel);
    const auto id = Uuid::random();
    const std::string key = "live_unsaved_key_9876";

    EXPECT_FALSE(store.key(id));
    store.setKey(key, id);
    EXPECT_EQ(store.key(id), key);
    EXPECT_FALSE(store.isPersisted(id));
    // Exactly one record: the earlier lookup of a missing key logs nothing, and the failed save is
    // reported once, naming the destination's id but not the key.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, LogLevel::Error);
    EXPECT_EQ(log.records[0].category, "keys");
    EXPECT_NE(log.records[0].message.find(id.uuidString()), std::string::npos);
    EXPECT_NE(log.records[0].message.find("keyring"), std::string::npos);
    EXPECT_EQ(log.records[0].message.find(key), std::string::npos);
    EXPECT_EQ(Redaction::redact(key), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20229876");

    store.deleteAll({id});
    EXPECT_FALSE(store.key(id));
    EXPECT_FALSE(store.isPersisted(id));
    // Looks again after deletion, since that may have added records of its own.
    for (const auto& r : log.records)
        EXPECT_EQ(r.message.find(key), std::string::npos);
    Redaction::unregisterAll();
}
