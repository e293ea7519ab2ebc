#pragma once
/// The decisions of the scene-collection and profile sheet (titles, which buttons work, the rows, the
/// context menu, names of new entries, delete confirmations, the live lock) as plain functions a test
/// can call without a window.

#include "app/model/DocumentMode.h"

#include "VavirAzozuzOda/documents/LibraryEntry.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::documents {

/// What the sheet shows comes from these: the library as the model has it, and the sheet's own state.
struct SheetFacts {
    DocumentMode mode = DocumentMode::collections;
    std::vector<LibraryEntry> entries;
    std::optional<Uuid> activeID;
    bool isLive = false;
    std::optional<Uuid> selection;
    std::optional<Uuid> renaming;
};

/// "Scene Collections" / "Profiles".
std::string_view sheetTitle(DocumentMode mode);
/// "Scenes, sources and transitions" / "Encoding, recording and destinations".
std::string_view sheetSubtitle(DocumentMode mode);
/// The list's accessible name: "Scene collections" / "Profiles".
std::string_view listName(DocumentMode mode);
extern const std::string_view lockNotice;

/// The profile in use cannot change while live; collections never lock.
bool profileSwitchLocked(DocumentMode mode, bool isLive);
/// The listed entry the selection names, if any.
const LibraryEntry* selectedEntry(const SheetFacts& facts);
/// Never the last entry; while live, never the active profile.
bool canDelete(const SheetFacts& facts, const LibraryEntry& entry);
/// A switch goes to the model unless it aims at the active entry or at a profile while live.
bool switchGoesThrough(const SheetFacts& facts, const Uuid& id);

struct SheetButtons {
    bool newEnabled = true;
    bool duplicateEnabled = false;
    bool renameEnabled = false;
    bool deleteEnabled = false;
    bool exportEnabled = false;
    bool switchEnabled = false;
    std::string switchHelp;
    /// Return switches and Escape closes only while no name is being edited.
    bool keysBound = true;
};
SheetButtons sheetButtons(const SheetFacts& facts);

struct RowLook {
    Uuid id;
    std::string name;
    bool active = false;
    bool editing = false;
    /// "ON AIR" or "ACTIVE", on the active row only.
    std::optional<std::string> chip;
    /// The name, and ", active" for the active entry.
    std::string accessibleName;
    Date modified;

    friend bool operator==(const RowLook&, const RowLook&) = default;
};
std::vector<RowLook> rowLooks(const SheetFacts& facts);

struct MenuItem {
    enum class Kind { switchTo, rename, duplicate, exportEntry, divider, remove };
    Kind kind;
    std::string title;
    bool enabled = true;
};
/// The context menu of the row `row`; empty when it is no longer listed.
std::vector<MenuItem> contextMenu(const SheetFacts& facts, const std::optional<Uuid>& row);

struct DeleteConfirmation {
    std::string title;
    std::string message;
};
DeleteConfirmation deleteConfirmation(DocumentMode mode, std::string_view name);

/// "Untitled", then "Untitled 2", "Untitled 3", … among the listed names.
std::string newEntryName(const std::vector<LibraryEntry>& entries);
/// The entry's own name made unique ("Main" → "Main 2").
std::string duplicateName(const LibraryEntry& entry, const std::vector<LibraryEntry>& entries);
/// The name a rename commits: the trimmed text, or none when it is blank or unchanged.
std::optional<std::string> renameResult(std::string_view text, const LibraryEntry& entry);
/// The first listed entry that was not there before.
std::optional<Uuid> firstNewEntry(const std::set<Uuid>& before, const std::vector<LibraryEntry>& entries);
std::set<Uuid> entryIDs(const std::vector<LibraryEntry>& entries);

} // namespace divezuz::documents
