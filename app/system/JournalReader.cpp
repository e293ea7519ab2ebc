/*
 * Reads the studio's entries from the systemd journal and formats them as log lines. The reader
 * opens the journal for each call, narrows it by identifier, seeks to the start of the span and
 * walks forward. Messages are masked as they are read, and only failing to open the journal counts
 * as an error.
 */
#include "app/system/JournalReader.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogHistory.h"

#include <fmt/format.h>
#include <systemd/sd-journal.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace divezuz {
namespace {

// The journal hands back the whole "NAME=value" entry, without a terminating null, in memory valid
// only until the next read, so the value is copied. Cutting at the first equals sign keeps later
// ones: "MESSAGE=a=b" gives "a=b". A missing field gives an empty string.
std::string field(sd_journal* journal, const char* name) {
    const void* data = nullptr;
    std::size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0) return {};
    std::string_view entry(static_cast<const char*>(data), length);
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(entry.substr(eq + 1));
}

// Priorities are compared as text, as the journal stores them. Any other value, and a missing one,
// becomes "note".
std::string_view levelName(const std::string& priority) {
    if (priority == "7") return "debug";
    if (priority == "6") return "info";
    if (priority == "3") return "error";
    return "note";
}

} // namespace

std::expected<std::vector<std::string>, std::string>
JournalReader::lines(std::chrono::seconds span, std::chrono::system_clock::time_point now) const {
    sd_journal* journal = nullptr;
    int r = directory_ ? sd_journal_open_directory(&journal, directory_->c_str(), 0)
                       : sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY);
    if (r < 0) return std::unexpected(fmt::format("The journal can’t be read: {}", std::strerror(-r)));
    std::vector<std::string> out;
    sd_journal_add_match(journal, "SYSLOG_IDENTIFIER=divezuz", 0);
    const auto nowUsec =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const auto fromUsec = nowUsec - std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    // A span reaching back before 1970 would make the start negative, and the unsigned cast would
    // turn that into a huge time, so it is held at 0.
    sd_journal_seek_realtime_usec(journal, static_cast<std::uint64_t>(std::max<std::int64_t>(0, fromUsec)));
    // Seeking only sets the position; the first sd_journal_next moves onto an entry. Both the end
    // and a read error stop the loop, keeping the lines gathered so far.
    while (sd_journal_next(journal) > 0) {
        std::uint64_t usec = 0;
        if (sd_journal_get_realtime_usec(journal, &usec) < 0) continue;
        // Both ends are checked for each entry and the loop goes on after a miss, because
        // wall-clock times need not rise steadily when the clock is set back.
        if (static_cast<std::int64_t>(usec) < fromUsec || static_cast<std::int64_t>(usec) > nowUsec) continue;
        auto category = field(journal, "CATEGORY");
        const std::chrono::system_clock::time_point at{std::chrono::microseconds(usec)};
        out.push_back(logLine(at, levelName(field(journal, "PRIORITY")), category,
                              Redaction::redact(field(journal, "MESSAGE"))));
    }
    sd_journal_close(journal);
    return out;
}

} // namespace divezuz
