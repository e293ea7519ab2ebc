#pragma once
/// The General page: the appearance (kept in the preferences, applied at once), the orientation the
/// studio works in and the default scene change.

#include "app/settings/SettingsContext.h"
#include "app/settings/SettingsForm.h"

class QButtonGroup;
class QComboBox;
class QLabel;

namespace divezuz::settings {

class GeneralSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit GeneralSettingsTab(const SettingsContext& context, QWidget* parent = nullptr);

    void refresh();
    /// Stores, applies and reports an appearance raw value, as choosing its segment does.
    void chooseAppearance(const QString& raw);

    QButtonGroup* appearance() const { return appearance_; }
    QComboBox* orientation() const { return orientation_; }
    QLabel* orientationMessage() const { return blocked_; }
    QComboBox* sceneChange() const { return transition_; }
    /// Where a transition the picker does not offer is set; hidden while a cut or fade is in use.
    QLabel* sceneChangeNote() const { return transitionNote_; }

private:
    SettingsContext context_;
    QButtonGroup* appearance_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QLabel* blocked_ = nullptr;
    QComboBox* transition_ = nullptr;
    QLabel* transitionNote_ = nullptr;
};

} // namespace divezuz::settings
