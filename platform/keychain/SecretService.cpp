#include "platform/keychain/SecretService.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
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
GDBusConnection* sessionBus(GCancellable* cancellable) {
    static std::mutex lock;
    static GDBusConnection* bus = nullptr;
    std::lock_guard guard(lock);
    if (bus) return bus;
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

std::expected<void, KeyringError> ready(GCancellable* cancellable) {
    if (!SecretService::sessionBusConfigured()) return std::unexpected(notConfigured());
    if (g_cancellable_is_cancelled(cancellable)) return std::unexpected(cancelled());
    if (!sessionBus(cancellable))
        return std::unexpected(KeyringError{KeyringError::Kind::failed, "the session bus is not reachable"});
    return {};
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
    if (auto ok = ready(cancellable_); !ok) return ok;
    const auto schema = makeSchema(service_);
    const std::string accountText(account), labelText(label), secretText(secret);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, labelText.c_str(), secretText.c_str(),
                                   cancellable_, &error, accountAttribute, accountText.c_str(), nullptr);
    if (!stored || error) return std::unexpected(takeError(error));
    return {};
}

std::expected<std::optional<std::string>, KeyringError> SecretService::find(std::string_view account) const {
    if (auto ok = ready(cancellable_); !ok) return std::unexpected(ok.error());
    const auto schema = makeSchema(service_);
    const std::string accountText(account);
    const auto lookup = [&](GError** error) {
        return secret_password_lookup_binary_sync(&schema, cancellable_, error, accountAttribute,
                                                  accountText.c_str(), nullptr);
    };
    GError* error = nullptr;
    SecretValue* value = lookup(&error);
    if (!value && !error) {
        // A locked keyring matches no search that names the schema, so the lookup finds nothing there and
        // asks nothing. Its item is found by the account alone and unlocked, which has the keyring prompt;
        // one that stays locked is said as such rather than as no item.
        if (!lockedItems(account).empty()) {
            if (!unlock(account)) return std::unexpected(stillLocked());
            value = lookup(&error);
        }
    }
    if (error) return std::unexpected(takeError(error));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> text;
    if (bytes && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) text.emplace(bytes, length);
    secret_value_unref(value);
    return text;
}

std::vector<std::string> SecretService::lockedItems(std::string_view account) const {
    const std::string accountText(account);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", accountAttribute, accountText.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(cancellable_), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &error);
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

bool SecretService::unlock(std::string_view account) const {
    GError* error = nullptr;
    ::SecretService* keyring = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable_, &error);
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
                                              cancellable_, &error);
    bool opened = false;
    for (GList* item = items; item; item = item->next)
        opened = opened || !secret_item_get_locked(SECRET_ITEM(item->data));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    if (error) g_error_free(error);
    g_object_unref(keyring);
    return opened;
}

std::expected<bool, KeyringError> SecretService::contains(std::string_view account) const {
    const auto where = search(account);
    if (!where) return std::unexpected(where.error());
    return where->first || where->second;
}

// Asked of the Secret Service directly: libsecret's own search builds an item object per match and
// leaks part of it on every call, and this is asked often.
std::expected<std::pair<bool, bool>, KeyringError> SecretService::search(std::string_view account) const {
    if (auto ok = ready(cancellable_); !ok) return std::unexpected(ok.error());
    const std::string accountText(account);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", schemaAttribute, service_.c_str());
    g_variant_builder_add(&attributes, "{ss}", accountAttribute, accountText.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(cancellable_), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attributes),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &error);
    if (!reply) return std::unexpected(takeError(error));
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const std::pair<bool, bool> found{g_variant_n_children(unlocked) > 0, g_variant_n_children(locked) > 0};
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return found;
}

std::expected<void, KeyringError> SecretService::remove(std::string_view account) const {
    if (auto ok = ready(cancellable_); !ok) return ok;
    const auto schema = makeSchema(service_);
    const std::string accountText(account);
    GError* error = nullptr;
    secret_password_clear_sync(&schema, cancellable_, &error, accountAttribute, accountText.c_str(), nullptr);
    if (error) return std::unexpected(takeError(error));
    return {};
}

} // namespace divezuz
