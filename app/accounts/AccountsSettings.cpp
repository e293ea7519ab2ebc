/*
 * Fills the accounts form from the controller at construction, then passes both account names on
 * at each notification until the page is destroyed.
 */
#include "app/accounts/AccountsSettings.h"

#include <QPointer>

namespace divezuz::accounts {

namespace {

AccountsViewInput inputFrom(AccountsController& controller, std::function<void(const std::string&)> openURL) {
    return {controller.clientIDs(), controller.youTubeAccount(), controller.twitchAccount(),
            controller.actions(), std::move(openURL)};
}

} // namespace

AccountsSettings::AccountsSettings(std::shared_ptr<AccountsController> controller,
                                   std::function<void(const std::string&)> openURL, QWidget* parent)
    : AccountsView(inputFrom(*controller, std::move(openURL)), parent), controller_(controller) {
    // The weak pointer keeps the callback, which is handed to the controller, from owning that
    // controller.
    observer_ = controller->addObserver([this, weak = controller_] {
        if (auto c = weak.lock()) setAccounts(c->youTubeAccount(), c->twitchAccount());
    });
}

AccountsSettings::~AccountsSettings() {
    // The callback captures this page, so it is removed before the page goes.
    if (auto controller = controller_.lock()) controller->removeObserver(observer_);
}

} // namespace divezuz::accounts
