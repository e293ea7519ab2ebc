/*
 * Connects the prompt widgets to the main window and to the model they read. The banner and the
 * sheets are handed over as callbacks that build a widget from the slot context, while the rating
 * prompt is built at once and kept current by the rating record's change callback.
 */
#include "app/prompts/PromptViews.h"

#include "app/model/AppModel.h"
#include "app/model/RatingManager.h"
#include "app/model/UsageStatistics.h"
#include "app/prompts/ForcedUpdateBanner.h"
#include "app/prompts/ForcedUpdateSheet.h"
#include "app/prompts/OnboardingSheet.h"
#include "app/prompts/RatingPrompt.h"
#include "app/qt/QtAppModel.h"
#include "app/window/MainView.h"
#include "app/window/ViewSlots.h"

#include <QPointer>

namespace divezuz::prompts {

using window::SlotArgs;
using window::SlotContext;
using window::ViewSlot;

void registerPromptViews(window::ViewSlots& viewSlots, PromptServices services) {
    viewSlots.provide(ViewSlot::topBanner, [](const SlotContext& context, const SlotArgs&, QWidget* parent) {
        return new ForcedUpdateBanner(context.model, parent);
    });
    viewSlots.presentSheet({
        "onboarding",
        [](const SlotContext& context) -> std::optional<std::string> {
            return context.view.showOnboarding() ? std::optional<std::string>("onboarding") : std::nullopt;
        },
        [](const SlotContext& context, const std::string&, QWidget* parent) -> QDialog* {
            return new OnboardingSheet(context.model, parent);
        },
        [](const SlotContext& context) { context.view.setShowOnboarding(false); },
        TelemetryScreen::onboarding,
    });
    viewSlots.presentSheet({
        "forcedUpdate",
        [](const SlotContext& context) -> std::optional<std::string> {
            auto status = context.model.model().updateStatus();
            // Both tests are needed, because the callback that builds the sheet dereferences the
            // requirement.
            if (status.kind != ForcedUpdate::Status::Kind::required || !status.requirement)
                return std::nullopt;
            return status.requirement->minimumBuild;
        },
        [services](const SlotContext& context, const std::string&, QWidget* parent) -> QDialog* {
            // The services are captured by copy because the parameter is gone once registration
            // returns. The status is read afresh, so the sheet gets the current requirement.
            auto status = context.model.model().updateStatus();
            return new ForcedUpdateSheet(*status.requirement, services.installedVersion, services, parent);
        },
        {},
        std::nullopt,
    });
}

RatingPrompt* installRatingPrompt(QWidget* mainView, PromptServices services) {
    // Copied out first, since the services are moved into the prompt on the next line.
    auto rating = services.rating;
    auto* prompt = new RatingPrompt(std::move(services), mainView);
    if (rating) {
        // The guarded pointer turns null when the prompt is destroyed along with its host, and a
        // later change of the record then does nothing.
        QPointer<RatingPrompt> guard(prompt);
        rating->setOnChange([guard] {
            if (guard) guard->refresh();
        });
    }
    return prompt;
}

} // namespace divezuz::prompts
