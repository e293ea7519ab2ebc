#pragma once
/// The one way the studio uses the user's YouTube and Twitch accounts: sign-in and sign-out, a prepared
/// YouTube broadcast and the Twitch stream key written into destinations, and both chats fed into one
/// feed while live.

#include "app/model/AccountsActions.h"
#include "app/model/AccountsEnvironment.h"
#include "app/model/AccountsWorkers.h"

#include "VavirAzozuzOda/services/ChatFeed.h"
#include "VavirAzozuzOda/services/HTTPClient.h"
#include "VavirAzozuzOda/services/TokenStore.h"
#include "VavirAzozuzOda/services/TwitchAuth.h"
#include "VavirAzozuzOda/services/YouTubeAuth.h"
#include "platform/dispatch/MainQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class AppModel;
class KeyStore;
class ThreadMainQueue;
class TwitchEventSubChat;
class YouTubeLiveClient;

/// Lives on the main queue: every operation is called there and every outcome comes back there. The
/// blocking platform calls run on workers with the operation's cancel token; their results are posted
/// back and dropped when the controller has gone.
class AccountsController : public std::enable_shared_from_this<AccountsController> {
public:
    static constexpr int chatCapacity = 500;
    static constexpr int dailyQuota = 10000;

    using Observer = std::function<void()>;
    using ObserverID = std::uint64_t;

    /// `keyStore` must outlive the controller; the model is held weakly. Starts restoring the account
    /// names from the stored tokens.
    static std::shared_ptr<AccountsController> make(MainQueue& queue, AccountsEnvironment environment,
                                                    KeyStore& keyStore, std::weak_ptr<AppModel> model);
    ~AccountsController();
    AccountsController(const AccountsController&) = delete;
    AccountsController& operator=(const AccountsController&) = delete;

    const PlatformClientIDs& clientIDs() const { return clientIDs_; }
    const std::optional<std::string>& youTubeAccount() const { return youTubeAccount_; }
    const std::optional<std::string>& twitchAccount() const { return twitchAccount_; }
    const std::shared_ptr<ChatFeed>& chat() const { return chat_; }

    /// Hears of every change of either account name.
    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);

    /// Fresh closures, each holding the controller weakly.
    AccountsActions actions();

    CancelToken youTubeSignIn(AccountsDone<std::string> done);
    /// Signed out at once; the revocation finishes in the background.
    void youTubeSignOut();
    CancelToken youTubeCreateBroadcast(AccountsDone<std::string> done);
    CancelToken twitchStart(AccountsDone<DeviceCodeGrant> done);
    CancelToken twitchWait(DeviceCodeGrant grant, AccountsDone<std::string> done);
    void twitchSignOut();
    CancelToken twitchFillKey(AccountsDone<std::string> done);

    /// Stops any chat, empties the feed, and starts the chat of every signed-in platform.
    void startChat();
    /// Calls off every chat task and reader (also a Twitch hookup still waiting) and clears the statuses.
    void stopChat();

    /// Stops chat, calls off every operation and joins their threads. Outcomes after it are dropped.
    void shutdown();
    /// Operations and chat tasks whose threads still run.
    std::size_t runningJobs() { return workers_.running(); }

private:
    AccountsController(MainQueue& queue, AccountsEnvironment environment, KeyStore& keyStore,
                       std::weak_ptr<AppModel> model);
    void restoreAccounts();
    void setAccount(std::optional<std::string>& field, std::optional<std::string> name);
    void notifyObservers();

    HTTPClient httpWith(const CancelToken& cancel) const;
    YouTubeAuthConfig youTubeConfig() const;
    TwitchAuthConfig twitchConfig() const;
    YouTubeLiveClient youTubeClient(const CancelToken& cancel) const;

    /// Runs `work` on a worker; what it returns reaches `done` on the main queue while the controller
    /// lives, as a cancellation when the token was raised meanwhile.
    template <typename T>
    CancelToken launch(AccountsDone<T> done, std::function<AccountsResult<T>(const CancelToken&)> work);
    /// `failure` on the main queue, for operations refused before they start.
    template <typename T> CancelToken refuse(AccountsDone<T> done, AccountsFailure failure);
    /// Runs `fn` on the main queue while the controller lives; the only way workers reach it.
    void postToMain(std::function<void(AccountsController&)> fn);
    static void postToMain(std::weak_ptr<AccountsController> weak, MainQueue& queue,
                           std::function<void(AccountsController&)> fn);

    void startYouTubeChat(std::uint64_t generation);
    void startTwitchChat(std::uint64_t generation);
    /// From any thread; dropped when a later chat run has begun.
    static void setChatStatus(std::weak_ptr<AccountsController> weak, MainQueue& queue,
                              std::uint64_t generation, ChatPlatform platform,
                              std::optional<std::string> text);
    void attachTwitchReader(std::uint64_t generation, const std::string& accountID);

    MainQueue& queue_;
    const PlatformClientIDs clientIDs_;
    const std::optional<std::string> youtubeSecret_;
    const AccountsEnvironment environment_;
    const HTTPClient http_;
    std::weak_ptr<AppModel> model_;
    /// Raised at shutdown: ends token refreshes, which no single operation owns.
    CancelToken lifetime_;
    std::shared_ptr<TokenStore> youTubeTokens_;
    std::shared_ptr<TokenStore> twitchTokens_;

    std::optional<std::string> youTubeAccount_;
    std::optional<std::string> twitchAccount_;
    std::shared_ptr<ChatFeed> chat_;
    std::optional<std::string> liveChatID_;

    /// Raised by `stopChat`: ends the YouTube chat task and a Twitch hookup that has not attached yet.
    CancelToken chatCancel_;
    /// Counts chat runs; a status or reader from an earlier run is dropped.
    std::uint64_t chatGeneration_ = 0;
    std::shared_ptr<TwitchEventSubChat> twitchChat_;
    /// Lowered when the reader is stopped; read on the reader's queue.
    std::shared_ptr<std::atomic<bool>> twitchChatLive_;
    /// The Twitch reader's queue, made with the first reader.
    std::unique_ptr<ThreadMainQueue> eventSubQueue_;

    std::map<ObserverID, Observer> observers_;
    ObserverID nextObserver_ = 1;
    bool shutDown_ = false;
    AccountsWorkers workers_{"accounts.work"};
};

} // namespace divezuz
