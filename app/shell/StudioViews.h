#pragma once
/// The one place where the studio's parts put their views into the main window's slots and register
/// the sheets it presents. Each part adds its line here; a slot nobody fills shows its default or
/// nothing.

namespace divezuz::window {
class ViewSlots;
}

namespace divezuz::shell {

void registerStudioViews(window::ViewSlots& viewSlots);

} // namespace divezuz::shell
