#include "VavirAzozuzOda/documents/DocumentReading.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "platform/foundation/JsonDamage.h"

namespace divezuz {

std::vector<std::filesystem::path> DocumentReading::damagedFiles(const std::filesystem::path& target) const {
    if (!damaged()) return {};
    if (leftOut.empty()) return {target};
    return {target, AtomicFile::backupURL(target)};
}

DocumentReading DocumentReading::read(const std::filesystem::path& target,
                                      const std::function<bool(const Json&)>& accept,
                                      const std::function<bool(const Json&)>& decode) {
    DocumentReading reading;
    bool targetUnreadable = false;
    reading.opened = AtomicFile::read(target, accept, targetUnreadable);
    if (!reading.opened) return reading;
    reading.previousVersionOpened = targetUnreadable;
    {
        json::DamageRecord record;
        if (!decode(*reading.opened)) return reading;
        reading.leftOut = record.paths();
    }
    reading.decoded = true;
    if (targetUnreadable || reading.leftOut.empty()) return reading;
    // A file that read only in part may still be whole in its previous version: that one opens, as it
    // would for a file that could not be read at all, rather than what is left of this.
    if (auto backup = AtomicFile::parseFile(AtomicFile::backupURL(target)); backup && accept(*backup)) {
        json::DamageRecord record;
        if (decode(*backup) && record.empty()) {
            reading.opened = std::move(backup);
            reading.previousVersionOpened = true;
            reading.leftOut.clear();
            return reading;
        }
    }
    // The previous version is no better: what this one gave stands (decoded again, since trying the
    // backup replaced it).
    json::DamageRecord record;
    (void)decode(*reading.opened);
    return reading;
}

} // namespace divezuz
