#pragma once
/// One row of a context menu as plain data: a title with the keys the main menu owns for it, a check
/// mark, an action or a submenu, or a separator. The toolkit turns the table into a menu.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::editor {

struct CanvasMenuEntry {
    std::string title;
    /// Shown beside the title, e.g. "Ctrl+I"; empty for none.
    std::string keys;
    bool enabled = true;
    std::optional<bool> checked;
    std::function<void()> run;
    /// An entry with `isSubmenu` opens these; it may have none and then is disabled.
    std::vector<CanvasMenuEntry> submenu;
    bool isSubmenu = false;
    bool separator = false;

    static CanvasMenuEntry divider() {
        CanvasMenuEntry entry;
        entry.separator = true;
        return entry;
    }
};

} // namespace divezuz::editor
