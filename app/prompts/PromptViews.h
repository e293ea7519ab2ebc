#pragma once
/// Puts the prompts into the main window: the onboarding and forced-update sheets, the update banner
/// along the top, and the rating prompt over everything.

#include "app/prompts/PromptServices.h"

class QWidget;

namespace divezuz::window {
class ViewSlots;
}

namespace divezuz::prompts {

class RatingPrompt;

void registerPromptViews(window::ViewSlots& viewSlots, PromptServices services);

/// Lays the rating prompt over `mainView`, following the rating record from now on.
RatingPrompt* installRatingPrompt(QWidget* mainView, PromptServices services);

} // namespace divezuz::prompts
