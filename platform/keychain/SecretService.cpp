#include "platform/keychain/SecretService.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace divezuz {

namespace {

constexpr const char* accountAttribute = "account";
/// The attribute libsecret stores the schema name under, which keeps each service's items apart.
constexpr const char* schemaAttribute = "xdg:schema";

SecretSchema makeSchema(const std::string& service) {
    SecretSchema schema{};
    schema.name = service.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

KeyringError takeError(GError* error) {
    KeyringError result{KeyringError::Kind::failed, error ? error->message : "unknown error"};
    if (error) g_error_free(error);
    // libsecret keeps its service proxy and transfer session for the process; after a failure they may
    // belong to a keyring that has since gone or restarted, so the next call starts afresh.
    secret_service_disconnect();
    return result;
}

KeyringError notConfigured() {
    return {KeyringError::Kind::unavailable, "no D-Bus session bus is configured"};
}

KeyringError stillLocked() {
    return {KeyringError::Kind::locked, "the keyring is locked"};
}

KeyringError cancelled() {
    return {KeyringError::Kind::failed, "the keyring was not waited for any longer"};
}

/// GLib ends the process when its shared session-bus connection drops; a keyring that goes away must
/// not end a live stream, so the connection is made once here with that switched off. The reference is
/// kept for the life of the process so that GLib hands this same connection to libsecret.
GDBusConnection* sessionBus() {
    static std::mutex lock;
    static GDBusConnection* bus = nullptr;
    std::lock_guard guard(lock);
    if (bus) return bus;
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

std::expected<void, KeyringError> ready() {
    if (!sessionBus())
        return std::unexpected(KeyringError{KeyringError::Kind::failed, "the session bus is not reachable"});
    return {};
}

/// Runs one keyring call on a thread of its own and waits for its answer or for the cancel, whichever
/// comes first. The call itself is never cancelled: libsecret answers the cancel of a call that waits on
/// an unlock prompt by dismissing the prompt, and gnome-keyring 42 aborts, taking every application's
/// secrets with it, when a prompt on screen is dismissed. A call given up is left to finish on its thread
/// (when the keyring answers, or with the process), holding nothing of the caller's; its prompt stays up
/// for the user to answer or cancel, and the caller is told it was given up, so a quit never waits on it.
template <typename Value> Value answerOrCancel(GCancellable* cancellable, std::function<Value()> call) {
    struct Pending {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<Value> value;
        bool cancelled = false;
    };
    auto pending = std::make_shared<Pending>();
    auto onCancel = +[](GCancellable*, gpointer data) {
        auto& shared = *static_cast<std::shared_ptr<Pending>*>(data);
        std::lock_guard guard(shared->lock);
        shared->cancelled = true;
        shared->changed.notify_all();
    };
    auto release = +[](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); };
    const gulong handler = g_cancellable_connect(cancellable, G_CALLBACK(onCancel),
                                                 new std::shared_ptr<Pending>(pending), release);
    std::thread([pending, call = std::move(call)] {
        setCurrentThreadName("keys.keyring.call");
        auto value = call();
        std::lock_guard guard(pending->lock);
        pending->value = std::move(value);
        pending->changed.notify_all();
    }).detach();
    std::optional<Value> value;
    {
        std::unique_lock guard(pending->lock);
        pending->changed.wait(guard, [&] { return pending->value || pending->cancelled; });
        value = std::exchange(pending->value, std::nullopt);
    }
    // Outside the lock: the disconnect waits for a cancel handler that is running right now.
    g_cancellable_disconnect(cancellable, handler);
    if (value) return std::move(*value);
    return std::unexpected(cancelled());
}

/// The locked items of `account`, whatever their schema; none when the account has an unlocked one.
std::vector<std::string> lockedItems(std::string_view account) {
    const std::string accountText(account);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", accountAttribute, accountText.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    std::vector<std::string> paths;
    if (!reply) {
        if (error) g_error_free(error);
        return paths;
    }
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    // An unlocked item of the account means the keyring is open: nothing to unlock.
    if (g_variant_n_children(unlocked) == 0) {
        for (gsize i = 0; i < g_variant_n_children(locked); ++i) {
            GVariant* path = g_variant_get_child_value(locked, i);
            paths.emplace_back(g_variant_get_string(path, nullptr));
            g_variant_unref(path);
        }
    }
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return paths;
}

/// Asks the keyring to unlock the items of `account` (it prompts the user); whether one was unlocked.
bool unlock(std::string_view account) {
    GError* error = nullptr;
    ::SecretService* keyring = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!keyring) {
        if (error) g_error_free(error);
        return false;
    }
    const std::string accountText(account);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>(accountAttribute),
                        const_cast<char*>(accountText.c_str()));
    GList* items = secret_service_search_sync(keyring, nullptr, attributes,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
    bool opened = false;
    for (GList* item = items; item; item = item->next)
        opened = opened || !secret_item_get_locked(SECRET_ITEM(item->data));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    if (error) g_error_free(error);
    g_object_unref(keyring);
    return opened;
}

} // namespace

std::string KeyringError::message() const {
    switch (kind) {
    case Kind::unavailable:
        return "The keyring is not available: " + detail;
    case Kind::failed:
        return "The keyring could not be used: " + detail;
    case Kind::locked:
        return "The keyring is locked";
    }
    return detail;
}

SecretService::SecretService(std::string service)
    : service_(std::move(service)), cancellable_(g_cancellable_new()) {}

SecretService::~SecretService() {
    g_object_unref(cancellable_);
}

void SecretService::cancel() {
    g_cancellable_cancel(cancellable_);
}

bool SecretService::sessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return !std::string_view(address).starts_with("autolaunch:");
    // Without the variable GLib looks for the per-user bus socket and, failing that, would launch a
    // bus of its own; only the socket is accepted here.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    const auto socket = std::filesystem::path(runtime) / "bus";
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::expected<void, KeyringError> SecretService::store(std::string_view account, std::string_view label,
                                                       std::string_view secret) const {
    using Result = std::expected<void, KeyringError>;
    if (auto ok = configured(); !ok) return ok;
    return answerOrCancel<Result>(cancellable_,
                                  [service = service_, account = std::string(account),
                                   label = std::string(label), secret = std::string(secret)]() -> Result {
                                      if (auto ok = ready(); !ok) return ok;
                                      const auto schema = makeSchema(service);
                                      GError* error = nullptr;
                                      const gboolean stored = secret_password_store_sync(
                                          &schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                          nullptr, &error, accountAttribute, account.c_str(), nullptr);
                                      if (!stored || error) return std::unexpected(takeError(error));
                                      return {};
                                  });
}

std::expected<std::optional<std::string>, KeyringError>
SecretService::find(std::string_view account, std::function<void()> prompting) const {
    using Result = std::expected<std::optional<std::string>, KeyringError>;
    if (auto ok = configured(); !ok) return std::unexpected(ok.error());
    // A call given up may still reach its prompt later, on its own thread: the caller is told only while
    // it waits for the answer.
    struct PromptNotice {
        std::mutex lock;
        std::function<void()> tell;
    };
    auto notice = std::make_shared<PromptNotice>();
    notice->tell = std::move(prompting);
    auto result = answerOrCancel<Result>(
        cancellable_, [service = service_, account = std::string(account), notice]() -> Result {
            if (auto ok = ready(); !ok) return std::unexpected(ok.error());
            const auto schema = makeSchema(service);
            const auto lookup = [&](GError** error) {
                return secret_password_lookup_binary_sync(&schema, nullptr, error, accountAttribute,
                                                          account.c_str(), nullptr);
            };
            GError* error = nullptr;
            SecretValue* value = lookup(&error);
            // A locked keyring matches no search that names the schema, so the lookup finds nothing there
            // and asks nothing. Its item is found by the account alone and unlocked, which has the keyring
            // prompt; one that stays locked is said as such rather than as no item.
            if (!value && !error && !lockedItems(account).empty()) {
                {
                    std::lock_guard guard(notice->lock);
                    if (notice->tell) notice->tell();
                }
                if (!unlock(account)) return std::unexpected(stillLocked());
                value = lookup(&error);
            }
            if (error) return std::unexpected(takeError(error));
            if (!value) return std::optional<std::string>();
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            std::optional<std::string> text;
            if (bytes && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
                text.emplace(bytes, length);
            secret_value_unref(value);
            return text;
        });
    std::lock_guard guard(notice->lock);
    notice->tell = nullptr;
    return result;
}

// Asked of the Secret Service directly: libsecret's own search builds an item object per match and
// leaks part of it on every call, and this is asked often.
std::expected<bool, KeyringError> SecretService::contains(std::string_view account) const {
    using Result = std::expected<bool, KeyringError>;
    if (auto ok = configured(); !ok) return std::unexpected(ok.error());
    return answerOrCancel<Result>(
        cancellable_, [service = service_, account = std::string(account)]() -> Result {
            if (auto ok = ready(); !ok) return std::unexpected(ok.error());
            GVariantBuilder attributes;
            g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
            g_variant_builder_add(&attributes, "{ss}", schemaAttribute, service.c_str());
            g_variant_builder_add(&attributes, "{ss}", accountAttribute, account.c_str());
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                sessionBus(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
                G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (!reply) return std::unexpected(takeError(error));
            GVariant* unlocked = g_variant_get_child_value(reply, 0);
            GVariant* locked = g_variant_get_child_value(reply, 1);
            const bool found = g_variant_n_children(unlocked) > 0 || g_variant_n_children(locked) > 0;
            g_variant_unref(unlocked);
            g_variant_unref(locked);
            g_variant_unref(reply);
            return found;
        });
}

std::expected<void, KeyringError> SecretService::remove(std::string_view account) const {
    using Result = std::expected<void, KeyringError>;
    if (auto ok = configured(); !ok) return ok;
    return answerOrCancel<Result>(
        cancellable_, [service = service_, account = std::string(account)]() -> Result {
            if (auto ok = ready(); !ok) return ok;
            const auto schema = makeSchema(service);
            GError* error = nullptr;
            secret_password_clear_sync(&schema, nullptr, &error, accountAttribute, account.c_str(), nullptr);
            if (error) return std::unexpected(takeError(error));
            return {};
        });
}

std::expected<void, KeyringError> SecretService::configured() const {
    if (!sessionBusConfigured()) return std::unexpected(notConfigured());
    if (g_cancellable_is_cancelled(cancellable_)) return std::unexpected(cancelled());
    return {};
}

} // namespace divezuz
