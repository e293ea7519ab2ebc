#pragma once
/// The blocking panel while this build is no longer supported: names the versions, offers the update,
/// the download page and quitting, and cannot be dismissed.

#include "app/prompts/PromptServices.h"

#include "VavirAzozuzOda/updates/UpdateRequirement.h"

#include "app/prompts/PromptSheet.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace divezuz::prompts {

class ForcedUpdateSheet : public PromptSheet {
    Q_OBJECT
public:
    ForcedUpdateSheet(const UpdateRequirement& requirement, std::optional<std::string> installedVersion,
                      PromptServices services, QWidget* parent = nullptr);

    /// "Update Now": the updater's check where there is one, else the download page.
    void startUpdate();
    QLabel* message() const { return message_; }
    QAbstractButton* updateNow() const { return update_; }
    QPushButton* download() const { return download_; }
    QPushButton* quitButton() const { return quit_; }
    void defaultAction() override { startUpdate(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void open(const std::string& url);

    PromptServices services_;
    QLabel* message_ = nullptr;
    QAbstractButton* update_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* quit_ = nullptr;
};

} // namespace divezuz::prompts
