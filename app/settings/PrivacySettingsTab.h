#pragma once
/// The Privacy page: streamer mode, where data goes, the usage-statistics switch with its link, and
/// removing every saved stream key of the current destinations.

#include "app/settings/SettingsContext.h"
#include "app/settings/SettingsForm.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace divezuz::settings {

class PrivacySettingsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit PrivacySettingsTab(const SettingsContext& context, QWidget* parent = nullptr);

    void refresh();
    /// Deletes the stored key of each destination of the current list; keys of other profiles stay.
    void removeAllSavedKeys();

    QCheckBox* streamerMode() const { return streamer_; }
    QCheckBox* shareStatistics() const { return share_; }
    QPushButton* privacyPolicy() const { return policy_; }
    QPushButton* removeKeys() const { return remove_; }

private:
    SettingsContext context_;
    QCheckBox* streamer_ = nullptr;
    QCheckBox* share_ = nullptr;
    /// Where stream keys are kept, as it is now.
    QLabel* keys_ = nullptr;
    QPushButton* policy_ = nullptr;
    QPushButton* remove_ = nullptr;
};

} // namespace divezuz::settings
