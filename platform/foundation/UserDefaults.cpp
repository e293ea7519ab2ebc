#include "platform/foundation/UserDefaults.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/foundation/KeptAside.h"
#include "platform/foundation/RegularFileRead.h"
#include "platform/foundation/XdgDirs.h"

namespace divezuz {

std::string UserDefaultsError::message() const {
    switch (kind) {
    case Kind::unwritableValue:
        return fmt::format("The setting “{}” has a value that cannot be saved.", key);
    case Kind::fileWrite:
        return fmt::format("The settings couldn’t be saved. {}", file.message());
    }
    return "The settings couldn’t be saved.";
}

std::filesystem::path UserDefaults::defaultPath() {
    return xdg::configHome() / "Divezuz" / "defaults.json";
}

UserDefaults::UserDefaults(std::filesystem::path file) : path_(std::move(file)) {
    auto text = readRegularFile(path_);
    if (!text && text.error().kind == FileReadError::Kind::missing) return; // nothing stored yet
    if (text)
        if (auto parsed = json::parse(*text); parsed && parsed->is_object()) {
            values_ = std::move(*parsed);
            return;
        }
    std::error_code ignored;
    // The next save would overwrite whatever the damaged file still holds; keep it for the user.
    auto aside = keptAsideName(path_, Date::now());
    std::filesystem::rename(path_, aside, ignored);
    if (!ignored) keptAside_ = aside;
}

std::optional<std::filesystem::path> UserDefaults::keptAside() const {
    std::lock_guard lock(mutex_);
    return keptAside_;
}

template <class T>
std::optional<T> UserDefaults::readLocked(std::string_view key, std::optional<T> value) const {
    const Json* stored = json::member(values_, key);
    if (value || keptAside_ || !stored || stored->is_null()) return value;
    // The caller goes on with its default and may store it over this value: the file as it was is
    // copied first.
    auto aside = keptAsideName(path_, Date::now());
    std::error_code ec;
    if (std::filesystem::copy_file(path_, aside, ec)) keptAside_ = aside;
    return value;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return readLocked(key, json::readOptionalString(values_, key));
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return readLocked(key, json::readOptionalBool(values_, key));
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return readLocked(key, json::readOptionalInt(values_, key));
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return readLocked(key, json::readOptionalDouble(values_, key));
}

std::optional<Json> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Json* v = json::member(values_, key)) return *v;
    return std::nullopt;
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return json::member(values_, key) != nullptr;
}

UserDefaults::Result UserDefaults::setString(std::string_view key, std::string value) {
    return setValue(key, Json(std::move(value)));
}
UserDefaults::Result UserDefaults::setBool(std::string_view key, bool value) {
    return setValue(key, Json(value));
}
UserDefaults::Result UserDefaults::setInt(std::string_view key, std::int64_t value) {
    return setValue(key, Json(value));
}
UserDefaults::Result UserDefaults::setDouble(std::string_view key, double value) {
    return setValue(key, Json(value));
}

UserDefaults::Result UserDefaults::setValue(std::string_view key, Json value) {
    // A value the writer refuses would make every later save fail too; keep it out of the store.
    if (auto check = json::write(value, {.pretty = false}); !check)
        return std::unexpected(UserDefaultsError{
            .kind = UserDefaultsError::Kind::unwritableValue, .key = std::string(key), .file = {}});
    std::lock_guard lock(mutex_);
    return storeLocked(key, std::move(value));
}

UserDefaults::Result UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return {};
    values_.erase(it);
    return saveLocked(key);
}

UserDefaults::Result UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return saveLocked({});
}

UserDefaults::Result UserDefaults::storeLocked(std::string_view key, Json value) {
    auto it = values_.find(key);
    if (it != values_.end() && *it == value) return {};
    values_[std::string(key)] = std::move(value);
    return saveLocked(key);
}

UserDefaults::Result UserDefaults::saveLocked(std::string_view key) {
    auto failed = [&](FileError error) {
        return std::unexpected(UserDefaultsError{
            .kind = UserDefaultsError::Kind::fileWrite, .key = std::string(key), .file = std::move(error)});
    };
    auto text = json::write(values_);
    if (!text) // cannot happen: every stored value passed the same writer
        return std::unexpected(UserDefaultsError{
            .kind = UserDefaultsError::Kind::unwritableValue, .key = std::string(key), .file = {}});
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec)
        return failed(FileError{.kind = FileError::Kind::createTemporary, .path = path_, .code = ec.value()});
    text->push_back('\n');
    if (auto written = writeFileAtomically(path_, std::string_view(*text)); !written)
        return failed(std::move(written.error()));
    return {};
}

} // namespace divezuz
