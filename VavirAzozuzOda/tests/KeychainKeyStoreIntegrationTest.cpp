#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogSink.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <memory>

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
    EXPECT_TRUE(store.isPersisted(id));
    EXPECT_EQ(store.key(id), "live_first_key_1234");
    EXPECT_EQ(lookedUp(id), "live_first_key_1234");
    const auto listing = items(id);
    EXPECT_NE(listing.find("label = " + label), std::string::npos) << listing;
    EXPECT_NE(listing.find("attribute.account = " + id.uuidString()), std::string::npos) << listing;

    // Replacing keeps one item per destination.
    store.setKey("live_second_key_5678", id);
    EXPECT_EQ(store.key(id), "live_second_key_5678");
    EXPECT_EQ(lookedUp(id), "live_second_key_5678");
    EXPECT_EQ(count(items(id), "label = "), 1u);
    store.setKey("live_other_key_4321", other);

    // A later run finds the stored key and masks it from then on.
    Redaction::unregisterAll();
    KeychainKeyStore nextRun(service, label);
    EXPECT_EQ(nextRun.key(id), "live_second_key_5678");
    EXPECT_EQ(Redaction::redact("live_second_key_5678"),
              "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20225678");
    KeychainKeyStore otherService("com.maridel.Rurezov.other", label); // services are kept apart
    EXPECT_FALSE(otherService.key(id));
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
    EXPECT_FALSE(KeychainKeyStore(service, label).key(other));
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
    EXPECT_EQ(KeychainKeyStore(service, label).key(id), "live_kept_key_1111");

    // The refused key is offered again and kept now; nothing is left to retry.
    EXPECT_TRUE(store.storeFailed(id));
    EXPECT_TRUE(store.retryFailedStores());
    EXPECT_FALSE(store.storeFailed(id));
    EXPECT_TRUE(store.isPersisted(id));
    EXPECT_EQ(lookedUp(id), "live_lost_key_2222");
    EXPECT_FALSE(store.retryFailedStores());

    store.setKey("live_lost_key_2222", id);
    EXPECT_TRUE(store.isPersisted(id));
    EXPECT_EQ(lookedUp(id), "live_lost_key_2222");
    store.setKey(std::nullopt, id);
}
