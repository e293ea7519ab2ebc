#pragma once
/// A small typed key-value store for preferences, kept as one JSON file rewritten on every change.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Json.h"

namespace divezuz {

/// Why a preference could not be stored.
struct UserDefaultsError {
    enum class Kind {
        unwritableValue, ///< the value cannot be written as JSON (NaN, infinity, text that is not UTF-8)
        fileWrite,       ///< the value is kept for this run but the file could not be saved
    };

    Kind kind = Kind::fileWrite;
    std::string key;
    FileError file; ///< set for `fileWrite`
    std::string message() const;
};

class UserDefaults {
public:
    using Result = std::expected<void, UserDefaultsError>;

    /// $XDG_CONFIG_HOME/Divezuz/defaults.json.
    static std::filesystem::path defaultPath();

    /// Loads the file. A missing file is an empty store; a file that is not a JSON object is moved
    /// aside to "<name>.unreadable-<date>" (so nothing is lost silently) and the store starts empty.
    explicit UserDefaults(std::filesystem::path file = defaultPath());

    const std::filesystem::path& path() const { return path_; }

    /// Where the file was kept because it could not be read whole: moved aside when it was no JSON
    /// object, copied aside the first time a getter found a value of another type (which the
    /// caller replaces by its default, and a later change of that key overwrites).
    std::optional<std::filesystem::path> keptAside() const;

    // Getters give none when the key is absent or holds another type. `integer` accepts whole
    // floating-point numbers, `number` accepts integers.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<Json> value(std::string_view key) const;
    bool contains(std::string_view key) const;

    // Each change is written to disk before it returns; a change that leaves the value as it was
    // writes nothing.
    Result setString(std::string_view key, std::string value);
    Result setBool(std::string_view key, bool value);
    Result setInt(std::string_view key, std::int64_t value);
    Result setDouble(std::string_view key, double value);
    Result setValue(std::string_view key, Json value);
    Result remove(std::string_view key);

    /// Writes the current contents again, for example after an earlier write failed.
    Result synchronize();

private:
    Result storeLocked(std::string_view key, Json value);
    /// `value` when it is present and of the wanted type; a present value of another type has the
    /// file copied aside once.
    template <class T> std::optional<T> readLocked(std::string_view key, std::optional<T> value) const;
    Result saveLocked(std::string_view key);

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
    mutable std::optional<std::filesystem::path> keptAside_;
};

} // namespace divezuz
