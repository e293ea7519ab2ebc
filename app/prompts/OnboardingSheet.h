#pragma once
/// The first-run welcome over the main window: three steps, the platforms, where keys are kept, and
/// "Get Started", which only records that onboarding is done.

#include "app/prompts/PromptSheet.h"

class QAbstractButton;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::prompts {

class OnboardingSheet : public PromptSheet {
    Q_OBJECT
public:
    explicit OnboardingSheet(qt::QtAppModel& model, QWidget* parent = nullptr);

    /// "Get Started": marks onboarding done and closes.
    void completeOnboarding();
    QAbstractButton* getStarted() const { return start_; }
    void defaultAction() override { completeOnboarding(); }

private:
    qt::QtAppModel& model_;
    QAbstractButton* start_ = nullptr;
};

} // namespace divezuz::prompts
