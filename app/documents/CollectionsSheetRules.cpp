/*
 * Turns a SheetFacts snapshot into what the sheet shows and permits: button states, row looks,
 * menu items, and the names and wording that go with them. The functions keep no state and leave
 * the facts untouched, so an answer holds only for the snapshot passed in. Buttons, rows and menu
 * share the same live lock and the same test for the active entry, which keeps them in agreement.
 * To find an entry that was just added, take entryIDs before the change and hand that set to
 * firstNewEntry with the list as it stands afterwards.
 */
#include "app/documents/CollectionsSheetRules.h"

#include "app/documents/DocumentTexts.h"

#include "VavirAzozuzOda/documents/LibraryNaming.h"
#include "platform/text/UnicodeText.h"

namespace divezuz::documents {

namespace {

constexpr std::string_view untitled = "Untitled";

std::vector<std::string> names(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const LibraryEntry& entry : entries)
        out.push_back(entry.name);
    return out;
}

// The result points into facts.entries, so it is valid only while that vector lives unchanged.
// Null covers both no id and an id that is no longer listed.
const LibraryEntry* listed(const SheetFacts& facts, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    for (const LibraryEntry& entry : facts.entries)
        if (entry.id == *id) return &entry;
    return nullptr;
}

// With no active id, no entry counts as active.
bool isActive(const SheetFacts& facts, const LibraryEntry& entry) {
    return facts.activeID && *facts.activeID == entry.id;
}

} // namespace

const std::string_view lockNotice =
    "Profiles can't be switched while live. Stop streaming to change encoding or destinations.";

std::string_view sheetTitle(DocumentMode mode) {
    return mode == DocumentMode::profiles ? "Profiles" : "Scene Collections";
}

std::string_view sheetSubtitle(DocumentMode mode) {
    return mode == DocumentMode::profiles ? "Encoding, recording and destinations"
                                          : "Scenes, sources and transitions";
}

std::string_view listName(DocumentMode mode) {
    return mode == DocumentMode::profiles ? "Profiles" : "Scene collections";
}

bool profileSwitchLocked(DocumentMode mode, bool isLive) {
    return mode == DocumentMode::profiles && isLive;
}

const LibraryEntry* selectedEntry(const SheetFacts& facts) {
    return listed(facts, facts.selection);
}

bool canDelete(const SheetFacts& facts, const LibraryEntry& entry) {
    // Comes first so that it binds both modes, live or not. With profiles A (active) and B while
    // live, B can go but A cannot; once only one is left, neither mode lets it go.
    if (facts.entries.size() < 2) return false;
    if (facts.mode == DocumentMode::collections) return true;
    return !(facts.isLive && isActive(facts, entry));
}

bool switchGoesThrough(const SheetFacts& facts, const Uuid& id) {
    if (facts.activeID && *facts.activeID == id) return false;
    // The lock holds for every target profile, not just the active one, because switching to any
    // other would replace the profile in use.
    return !(facts.mode == DocumentMode::profiles && facts.isLive);
}

SheetButtons sheetButtons(const SheetFacts& facts) {
    const bool locked = profileSwitchLocked(facts.mode, facts.isLive);
    const LibraryEntry* selected = selectedEntry(facts);
    SheetButtons buttons;
    buttons.newEnabled = !locked;
    // A selection that is no longer listed gives a null entry, which turns off duplicate, rename,
    // delete and export together.
    buttons.duplicateEnabled = selected && !locked;
    // Rename and export ignore the lock, so both still work on a profile while live.
    buttons.renameEnabled = selected != nullptr;
    buttons.deleteEnabled = selected && canDelete(facts, *selected);
    buttons.exportEnabled = selected != nullptr;
    // The selection is tested first because the comparison dereferences it. With no active id, any
    // selection passes that comparison.
    buttons.switchEnabled = facts.selection && !(facts.activeID && *facts.activeID == *facts.selection) &&
                            !locked && !facts.renaming;
    buttons.switchHelp = locked ? "Stop streaming to switch profiles"
                                : "Make the selected one active (Return or double-click)";
    buttons.keysBound = !facts.renaming;
    return buttons;
}

std::vector<RowLook> rowLooks(const SheetFacts& facts) {
    const bool locked = profileSwitchLocked(facts.mode, facts.isLive);
    std::vector<RowLook> rows;
    rows.reserve(facts.entries.size());
    for (const LibraryEntry& entry : facts.entries) {
        RowLook row;
        row.id = entry.id;
        row.name = entry.name;
        row.active = isActive(facts, entry);
        row.editing = facts.renaming && *facts.renaming == entry.id;
        // The lock is never set for collections, so an active collection reads "ACTIVE" even while
        // live.
        if (row.active) row.chip = locked ? "ON AIR" : "ACTIVE";
        row.accessibleName = row.active ? entry.name + ", active" : entry.name;
        row.modified = entry.modified;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<MenuItem> contextMenu(const SheetFacts& facts, const std::optional<Uuid>& row) {
    // Looks up the row it was given, not facts.selection, so the menu can belong to an entry other
    // than the selected one.
    const LibraryEntry* entry = listed(facts, row);
    if (!entry) return {};
    const bool locked = profileSwitchLocked(facts.mode, facts.isLive);
    using Kind = MenuItem::Kind;
    // The order here is the menu's order. Items that don't apply are disabled rather than left
    // out, so a listed row gets the same six items each time.
    return {
        {Kind::switchTo, "Switch to " + documents::quoted(entry->name), !isActive(facts, *entry) && !locked},
        {Kind::rename, "Rename", true},
        {Kind::duplicate, "Duplicate", !locked},
        {Kind::exportEntry, "Export…", true},
        {Kind::divider, "", true},
        {Kind::remove, "Delete…", canDelete(facts, *entry)},
    };
}

DeleteConfirmation deleteConfirmation(DocumentMode mode, std::string_view name) {
    if (mode == DocumentMode::profiles)
        return {"Delete the profile " + documents::quoted(name) + "?",
                "Its encoding settings and destinations are removed, with their stream keys. This can't be "
                "undone."};
    return {"Delete the scene collection " + documents::quoted(name) + "?",
            "Its scenes and sources are removed. This can't be undone."};
}

std::string newEntryName(const std::vector<LibraryEntry>& entries) {
    return LibraryNaming::unique(untitled, names(entries), untitled);
}

std::string duplicateName(const LibraryEntry& entry, const std::vector<LibraryEntry>& entries) {
    // A listed entry's own name is among the names to avoid, which is what forces the copy to take
    // a different one.
    return LibraryNaming::unique(entry.name, names(entries), untitled);
}

std::optional<std::string> renameResult(std::string_view text, const LibraryEntry& entry) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    // Compared after trimming and with case: for "Main", the text " Main " gives none, while
    // "main" is a real rename.
    if (trimmed.empty() || trimmed == entry.name) return std::nullopt;
    return std::string(trimmed);
}

std::optional<Uuid> firstNewEntry(const std::set<Uuid>& before, const std::vector<LibraryEntry>& entries) {
    // Follows list order, so if several entries are new the one listed first wins.
    for (const LibraryEntry& entry : entries)
        if (!before.contains(entry.id)) return entry.id;
    return std::nullopt;
}

std::set<Uuid> entryIDs(const std::vector<LibraryEntry>& entries) {
    std::set<Uuid> ids;
    for (const LibraryEntry& entry : entries)
        ids.insert(entry.id);
    return ids;
}

} // namespace divezuz::documents
