#pragma once
/// The settings window's Accounts page: the accounts form over the studio's accounts controller, brought
/// up to date whenever an account name changes.

// moc cannot read the standard concepts header the core pulls in.
#ifndef Q_MOC_RUN
#include "app/accounts/AccountsView.h"
#include "app/model/AccountsController.h"
#endif

#include <memory>

namespace divezuz::accounts {

class AccountsSettings : public AccountsView {
    Q_OBJECT
public:
    /// `openURL` empty: the desktop's browser.
    explicit AccountsSettings(std::shared_ptr<AccountsController> controller,
                              std::function<void(const std::string&)> openURL = {},
                              QWidget* parent = nullptr);
    ~AccountsSettings() override;

private:
    std::weak_ptr<AccountsController> controller_;
    AccountsController::ObserverID observer_ = 0;
};

} // namespace divezuz::accounts
