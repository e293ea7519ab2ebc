#pragma once
/// How a stored file was opened from itself or its backup: which version stood, what it left out,
/// and which files must be kept aside before anything is saved over them.

#include "platform/foundation/Json.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct DocumentReading {
    /// The version that opened, the file's or its backup's; none when neither was there, JSON and taken
    /// by `accept`.
    std::optional<Json> opened;
    /// `decode` took the version that opened.
    bool decoded = false;
    /// The backup opened in place of a file that is there but could not be read, or read only in part
    /// where the backup read whole.
    bool previousVersionOpened = false;
    /// What the version that opened left out or set to its defaults ("scenes[0].items[1]").
    std::vector<std::string> leftOut;

    /// Anything to tell and to keep aside: the backup stood in for the file, or what opened is not whole.
    bool damaged() const { return previousVersionOpened || !leftOut.empty(); }
    /// The files that hold what this reading did not open, which no save may replace: the file whenever
    /// anything is damaged, and its backup too when what opened is not whole, for the backup may hold
    /// what the file lost. A backup that stood in whole is the good copy and stays where it is.
    std::vector<std::filesystem::path> damagedFiles(const std::filesystem::path& target) const;

    /// Reads `target`, else its backup, as `AtomicFile::read` does, and runs `decode` on the version that
    /// opened with a damage record open. A file that decodes only in part gives way to a backup that
    /// decodes whole. `decode` is run last on the version that opened, so what it keeps is that one's.
    static DocumentReading read(const std::filesystem::path& target,
                                const std::function<bool(const Json&)>& accept,
                                const std::function<bool(const Json&)>& decode);
};

} // namespace divezuz
