#pragma once
/// The studio's own lines of the system journal (SYSLOG_IDENTIFIER=divezuz) over a recent span, as
/// text a person reads: one line each, oldest first, with time, level, category and the masked message.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class JournalReader {
public:
    /// The local journal.
    JournalReader() = default;
    /// The journal files in `directory` (tests).
    explicit JournalReader(std::filesystem::path directory) : directory_(std::move(directory)) {}

    /// "2024-05-01T12:00:00.123Z info [session] Output live". Every message is masked against the
    /// secrets registered now, also when it was written before they were known.
    std::expected<std::vector<std::string>, std::string>
    lines(std::chrono::seconds span, std::chrono::system_clock::time_point now) const;

private:
    std::optional<std::filesystem::path> directory_;
};

} // namespace divezuz
