#pragma once
/// Turns a table of menu entries into the items of a Qt menu: titles with the keys the main menu owns
/// shown beside them (not bound here), check marks, submenus and separators.

#include "app/editor/CanvasMenuEntry.h"

#include <vector>

class QMenu;

namespace divezuz::editor {

void fillMenu(QMenu& menu, const std::vector<CanvasMenuEntry>& entries);

} // namespace divezuz::editor
