#pragma once
/// The accounts form: per platform its status row, its operation, the Twitch code while the user approves
/// it, and one result line. It knows only plain values and the account actions, never the controller.

// moc cannot read the standard concepts header the core pulls in.
#ifndef Q_MOC_RUN
#include "app/accounts/AccountsRules.h"
#include "app/model/AccountsActions.h"

#include "VavirAzozuzOda/services/PlatformClientIDs.h"
#endif

#include <QScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace divezuz::accounts {

struct AccountsViewInput {
    PlatformClientIDs clientIDs;
    std::optional<std::string> youTubeAccount;
    std::optional<std::string> twitchAccount;
    AccountsActions actions;
    /// Opens the verification page in the browser; xdg-open when empty.
    std::function<void(const std::string& url)> openURL;
};

class AccountsView : public QScrollArea {
    Q_OBJECT
public:
    explicit AccountsView(AccountsViewInput input, QWidget* parent = nullptr);
    /// Calls off a Twitch sign-in still waiting for approval.
    ~AccountsView() override;

    /// The controller's names changed.
    void setAccounts(std::optional<std::string> youTube, std::optional<std::string> twitch);

    // What tests read.
    const std::set<PlatformAccount>& busy() const { return busy_; }
    bool codeShown() const { return grant_.has_value(); }

private:
    /// The widgets of one platform's section.
    struct Section {
        QLabel* icon = nullptr;
        QLabel* status = nullptr;
        QProgressBar* progress = nullptr;
        QPushButton* button = nullptr;
        QPushButton* operation = nullptr;
        QLabel* feedback = nullptr;
    };

    QWidget* makeSection(PlatformAccount platform, QVBoxLayout* column);
    QWidget* makeCodePanel();
    void refresh();
    void refreshSection(PlatformAccount platform);

    /// Runs one operation that ends in a text for the platform's line.
    void run(PlatformAccount platform,
             const std::function<CancelToken(AccountsDone<std::string>)>& operation);
    void signIn(PlatformAccount platform);
    void signOut(PlatformAccount platform);
    void copyCode();
    void finishTwitchSignIn();

    AccountsViewInput input_;
    std::set<PlatformAccount> busy_;
    std::map<PlatformAccount, std::string> messages_;
    std::map<PlatformAccount, std::string> errors_;
    std::optional<DeviceCodeGrant> grant_;
    /// The running Twitch sign-in: its code request or its wait.
    std::optional<CancelToken> twitchTask_;
    /// Counts Twitch sign-ins, so the outcome of an abandoned one changes nothing.
    int twitchAttempt_ = 0;

    std::map<PlatformAccount, Section> sections_;
    QWidget* codePanel_ = nullptr;
    QLabel* code_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* open_ = nullptr;
    QLabel* expiry_ = nullptr;
};

} // namespace divezuz::accounts
