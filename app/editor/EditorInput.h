#pragma once
/// What a canvas editor hears of the keyboard and mouse, without the toolkit: the held modifiers, the
/// keys it handles and the cursor it asks for.

namespace divezuz::editor {

/// Alt stands where the original desktop had Option, Ctrl where it had Command.
struct EditorModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

enum class EditorKey { remove, escape, left, right, up, down };

struct EditorCursor {
    enum class Kind { arrow, crosshair, openHand, resize };
    Kind kind = Kind::arrow;
    /// For `resize`: the frame position clockwise from the top, 0 top … 7 top-left.
    int ring = 0;

    friend bool operator==(const EditorCursor&, const EditorCursor&) = default;
};

} // namespace divezuz::editor
