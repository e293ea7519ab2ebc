#pragma once
/// The first-run welcome over the main window: three steps, the platforms, where keys are kept, and
/// "Get Started", which only records that onboarding is done.

#include <QDialog>

class QAbstractButton;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::prompts {

class OnboardingSheet : public QDialog {
    Q_OBJECT
public:
    explicit OnboardingSheet(qt::QtAppModel& model, QWidget* parent = nullptr);

    /// "Get Started": marks onboarding done and closes.
    void completeOnboarding();
    QAbstractButton* getStarted() const { return start_; }
    /// Only "Get Started" closes the sheet.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qt::QtAppModel& model_;
    QAbstractButton* start_ = nullptr;
};

} // namespace divezuz::prompts
