/*
 * Splits YouTube and Twitch account work between the main queue and worker threads. An operation
 * checks its client ID and token store on the main queue, then `launch` runs the blocking calls on
 * a worker with copies of what they need and posts the outcome back. Account names, destinations
 * and the chat generation are touched only on the main queue, so they need no lock. Each chat run
 * has a number that `stopChat` moves on, which lets late statuses, YouTube pages and Twitch
 * hookups be recognised and dropped. `shutdown` sets its flag first, so outcomes still queued are
 * dropped too.
 */
#include "app/model/AccountsController.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/services/EventSubSubscriber.h"
#include "VavirAzozuzOda/services/QuotaMeter.h"
#include "VavirAzozuzOda/services/TwitchClient.h"
#include "VavirAzozuzOda/services/TwitchEventSubChat.h"
#include "VavirAzozuzOda/services/YouTubeChatPolling.h"
#include "VavirAzozuzOda/services/YouTubeLiveClient.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/http/WebSocketConnection.h"

#include <fmt/format.h>

#include <tuple>

namespace divezuz {

namespace {

const VTLog& accountsControllerLog() {
    static const VTLog instance("accounts");
    return instance;
}

constexpr std::string_view youTubeFallbackName = "YouTube account";
constexpr std::string_view twitchFallbackName = "Twitch account";

// `cancelled` is false, so the panel can tell this from an operation the user called off.
// Operations also answer with it when the model has gone or a stored Twitch token has no account
// ID.
AccountsFailure notConfigured(std::string_view platform) {
    return {OAuthError::notConfigured(std::string(platform)).message(), false};
}

/// The failure users read; a raised token makes it a cancellation whatever the error said.
template <typename Error> AccountsFailure failureOf(const Error& error, const CancelToken& cancel) {
    return {error.message(), cancel.isCancelled()};
}

/// The first destination of the platform (a vertical YouTube one does not count), else a new one added as
/// an undoable edit.
Destination firstOrNewDestination(AppModel& model, Platform platform) {
    // The result is a copy: editing it changes nothing in the model until the caller passes it to
    // `updateDestination`.
    for (const auto& d : model.destinations())
        if (d.platform == platform) return d;
    return model.addDestination(platform);
}

} // namespace

// Restoring has to wait until the shared pointer owns the object, because `weak_from_this` yields
// an empty pointer inside the constructor and the restored names would then be dropped. The
// constructor is private, hence the plain `new`.
std::shared_ptr<AccountsController> AccountsController::make(MainQueue& queue,
                                                             AccountsEnvironment environment,
                                                             KeyStore& keyStore,
                                                             std::weak_ptr<AppModel> model) {
    std::shared_ptr<AccountsController> controller(
        new AccountsController(queue, std::move(environment), keyStore, std::move(model)));
    controller->restoreAccounts();
    return controller;
}

// Members initialise in the order the header declares them, so `clientIDs_` and `youtubeSecret_`
// read `environment` before `environment_` takes it over, and `http_` reads the member instead. An
// explicit YouTube secret wins; client IDs given without a secret mean no secret at all, and the
// bundle's secret is used only when the bundle's IDs are. The token inside `http_` is never
// raised: operations pair its session with a token of their own.
AccountsController::AccountsController(MainQueue& queue, AccountsEnvironment environment, KeyStore& keyStore,
                                       std::weak_ptr<AppModel> model)
    : queue_(queue), clientIDs_(environment.clientIDs ? *environment.clientIDs
                                                      : PlatformClientIDs::fromBundle(BundleInfo::main())),
      youtubeSecret_(environment.youtubeClientSecret
                         ? environment.youtubeClientSecret
                         : (environment.clientIDs
                                ? std::nullopt
                                : PlatformClientIDs::youtubeSecretFromBundle(BundleInfo::main()))),
      environment_(std::move(environment)), http_{environment_.session ? environment_.session
                                                                       : std::make_shared<const HttpClient>(),
                                                  CancelToken()},
      model_(std::move(model)) {
    chat_ = ChatFeed::make(std::make_shared<ChatHub>(chatCapacity), queue_);
    // Users read that the sign-in is not available; what a developer has to register goes at debug level.
    for (const auto& [platform, key, id] :
         {std::tuple{"YouTube", PlatformClientIDs::youtubeKey, &clientIDs_.youtube},
          std::tuple{"Twitch", PlatformClientIDs::twitchKey, &clientIDs_.twitch}}) {
        if (*id) continue;
        accountsControllerLog().info(PlatformClientIDs::unavailableLogLine(platform));
        accountsControllerLog().debug(PlatformClientIDs::setupLogLine(platform, key));
    }
    // A refresh runs on whichever thread first needs a token and serves every caller waiting for it, so
    // no single operation may call it off; only shutting down does.
    const HTTPClient refreshing = httpWith(lifetime_);
    // A platform without a client ID keeps a null store, which is what the operations test before
    // they start. The refresh closures capture copies and not `this`, so a worker holding the
    // store can refresh without reaching the controller.
    if (clientIDs_.youtube) {
        youTubeTokens_ =
            TokenStore::make(PlatformAccount::youtube, keyStore,
                             [config = youTubeConfig(), refreshing](const OAuthToken& token) {
                                 return YouTubeAuth::refresh(config, token, refreshing, Date::now());
                             });
    }
    if (clientIDs_.twitch) {
        twitchTokens_ =
            TokenStore::make(PlatformAccount::twitch, keyStore,
                             [config = twitchConfig(), refreshing](const OAuthToken& token) {
                                 return TwitchAuth::refresh(config, token, refreshing, Date::now());
                             });
    }
}

AccountsController::~AccountsController() {
    shutdown();
}

void AccountsController::shutdown() {
    // The destructor calls this again after an explicit shutdown, so the second call must do
    // nothing.
    if (shutDown_) return;
    // Set before anything is stopped: closures already waiting on the main queue test this flag
    // and drop their outcome.
    shutDown_ = true;
    stopChat();
    // Raised before the workers are joined, since one of them may be inside a token refresh, which
    // listens to no operation's token and would hold up the join.
    lifetime_.cancel();
    workers_.shutdown();
    // The reader's queue runs the stop posted above before its thread ends.
    eventSubQueue_.reset();
}

// MARK: observation

AccountsController::ObserverID AccountsController::addObserver(Observer observer) {
    // IDs count up from 1 and are not reused, so removing an old ID cannot hit a newer observer.
    const auto id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void AccountsController::removeObserver(ObserverID id) {
    observers_.erase(id);
}

void AccountsController::notifyObservers() {
    // An observer may add or remove observers.
    auto observers = observers_;
    // The round goes over the copy: an observer removed during it is still called this once, and
    // one added during it first hears the next change.
    for (auto& [id, observer] : observers)
        if (observer) observer();
}

// `field` is one of the two account members. An unchanged value notifies nobody, for example
// signing out when no name was set; otherwise the field is written first, so observers read the
// new name.
void AccountsController::setAccount(std::optional<std::string>& field, std::optional<std::string> name) {
    if (field == name) return;
    field = std::move(name);
    notifyObservers();
}

// MARK: plumbing

HTTPClient AccountsController::httpWith(const CancelToken& cancel) const {
    // Shares the session and swaps only the token, so raising `cancel` ends this caller's requests
    // and leaves the others alone.
    return HTTPClient{http_.session, cancel};
}

YouTubeAuthConfig AccountsController::youTubeConfig() const {
    YouTubeAuthConfig config;
    // The empty fallback is not reached: callers check the client ID first, or the token store
    // that exists only with it.
    config.clientID = clientIDs_.youtube.value_or("");
    config.services = environment_.google;
    config.scopes = {config.services.scopeForceSSL()};
    config.clientSecret = youtubeSecret_;
    return config;
}

TwitchAuthConfig AccountsController::twitchConfig() const {
    return TwitchAuthConfig{clientIDs_.twitch.value_or(""), TwitchAuthConfig::defaultScopes(),
                            environment_.twitch};
}

// Dereferences the token store, so callers must have checked that `youTubeTokens_` is set.
YouTubeLiveClient AccountsController::youTubeClient(const CancelToken& cancel) const {
    // Every operation counts against a meter of its own.
    return YouTubeLiveClient(youTubeTokens_->source(), httpWith(cancel),
                             std::make_shared<QuotaMeter>(dailyQuota), environment_.google);
}

void AccountsController::postToMain(std::function<void(AccountsController&)> fn) {
    postToMain(weak_from_this(), queue_, std::move(fn));
}

void AccountsController::postToMain(std::weak_ptr<AccountsController> weak, MainQueue& queue,
                                    std::function<void(AccountsController&)> fn) {
    // Only the main queue ever locks the controller, so its last reference is never dropped on a worker.
    queue.post([weak = std::move(weak), fn = std::move(fn)] {
        // The flag is tested when the closure runs and not when it is posted, because a shutdown
        // may come in between. It is a plain bool, which is enough as long as only the main queue
        // reads and writes it.
        if (auto self = weak.lock(); self && !self->shutDown_) fn(*self);
    });
}

template <typename T>
CancelToken AccountsController::launch(AccountsDone<T> done,
                                       std::function<AccountsResult<T>(const CancelToken&)> work) {
    // The worker and the caller hold copies of one token: raising the returned one is what `work`
    // sees through its argument.
    CancelToken cancel;
    // The queue is captured by pointer next to the weak reference, so the worker can post without
    // ever locking the controller.
    workers_.run(cancel, [weak = weak_from_this(), queue = &queue_, cancel, done = std::move(done),
                          work = std::move(work)]() mutable {
        auto result = work(cancel);
        // Only a failure is turned into a cancellation. Work that succeeded just before the token
        // was raised still reports its success, since its effects, such as a saved token, already
        // stand.
        if (!result && cancel.isCancelled()) result.error().cancelled = true;
        queue->post([weak, done = std::move(done), result = std::move(result)]() mutable {
            if (auto self = weak.lock(); self && !self->shutDown_ && done) done(std::move(result));
        });
    });
    return cancel;
}

template <typename T> CancelToken AccountsController::refuse(AccountsDone<T> done, AccountsFailure failure) {
    // Posted and not called directly, so `done` never runs inside the operation that refuses;
    // callers can rely on the same order as with launched work.
    postToMain([done = std::move(done), failure = std::move(failure)](AccountsController&) {
        if (done) done(std::unexpected(failure));
    });
    // Nothing is running, so this token is tied to nothing and raising it has no effect.
    return CancelToken();
}

AccountsActions AccountsController::actions() {
    // The closures may outlive the controller. Once it has gone, an operation returns an
    // unconnected token and its `done` is not called; a sign-out does nothing.
    std::weak_ptr<AccountsController> weak = weak_from_this();
    AccountsActions a;
    a.youTubeSignIn = [weak](AccountsDone<std::string> done) {
        auto self = weak.lock();
        return self ? self->youTubeSignIn(std::move(done)) : CancelToken();
    };
    a.youTubeSignOut = [weak] {
        if (auto self = weak.lock()) self->youTubeSignOut();
    };
    a.youTubeCreateBroadcast = [weak](AccountsDone<std::string> done) {
        auto self = weak.lock();
        return self ? self->youTubeCreateBroadcast(std::move(done)) : CancelToken();
    };
    a.twitchStart = [weak](AccountsDone<DeviceCodeGrant> done) {
        auto self = weak.lock();
        return self ? self->twitchStart(std::move(done)) : CancelToken();
    };
    a.twitchWait = [weak](DeviceCodeGrant grant, AccountsDone<std::string> done) {
        auto self = weak.lock();
        return self ? self->twitchWait(std::move(grant), std::move(done)) : CancelToken();
    };
    a.twitchSignOut = [weak] {
        if (auto self = weak.lock()) self->twitchSignOut();
    };
    a.twitchFillKey = [weak](AccountsDone<std::string> done) {
        auto self = weak.lock();
        return self ? self->twitchFillKey(std::move(done)) : CancelToken();
    };
    return a;
}

// MARK: start-up

void AccountsController::restoreAccounts() {
    // Reading the keyring may block on D-Bus, so it happens off the main queue.
    auto youTube = youTubeTokens_;
    // The stores are copied out here so the worker shares their ownership and does not read the
    // controller's members.
    auto twitch = twitchTokens_;
    if (!youTube && !twitch) return;
    workers_.run(CancelToken(), [weak = weak_from_this(), queue = &queue_, youTube, twitch] {
        std::optional<std::string> youTubeName, twitchName;
        if (youTube)
            if (auto token = youTube->current())
                youTubeName = token->accountName.value_or(std::string(youTubeFallbackName));
        // A token can be stored without a name: when Twitch validation returns no login,
        // `twitchWait` saves the empty name and reports "Twitch account". The same fallback here
        // shows the same text after a restart.
        if (twitch)
            if (auto token = twitch->current())
                twitchName = token->accountName.value_or(std::string(twitchFallbackName));
        queue->post([weak, youTubeName, twitchName] {
            auto self = weak.lock();
            if (!self || self->shutDown_) return;
            // A sign-in or sign-out that finished meanwhile knows better.
            if (youTubeName && !self->youTubeAccount_) self->setAccount(self->youTubeAccount_, youTubeName);
            if (twitchName && !self->twitchAccount_) self->setAccount(self->twitchAccount_, twitchName);
        });
    });
}

// MARK: YouTube

CancelToken AccountsController::youTubeSignIn(AccountsDone<std::string> done) {
    if (!clientIDs_.youtube || !youTubeTokens_) return refuse(std::move(done), notConfigured("YouTube"));
    // The environment may supply its own opener; otherwise the sign-in page opens in the system
    // browser.
    auto opener = environment_.opener ? environment_.opener : BrowserOpener(openInSystemBrowser);
    return launch<std::string>(
        [weak = weak_from_this(), done = std::move(done)](AccountsResult<std::string> result) {
            auto self = weak.lock();
            // The name is set before `done` runs, so the panel's callback already finds the
            // account signed in.
            if (result && self) self->setAccount(self->youTubeAccount_, *result);
            done(std::move(result));
        },
        [config = youTubeConfig(), http = http_, opener, store = youTubeTokens_,
         google = environment_.google](const CancelToken& cancel) -> AccountsResult<std::string> {
            // The session is shared, but the token is this operation's, so calling off the sign-in
            // ends each request of the flow.
            const HTTPClient flow{http.session, cancel};
            auto token = YouTubeAuth::signIn(config, flow, opener);
            if (!token) return std::unexpected(failureOf(token.error(), cancel));
            // Saved before the title is asked for, because the client below takes its token from
            // the store.
            store->save(*token);
            YouTubeLiveClient client(store->source(), flow, std::make_shared<QuotaMeter>(dailyQuota), google);
            // The sign-in stands even when the channel's title cannot be read.
            auto title = client.myChannelTitle();
            std::string name = title ? *title : std::string(youTubeFallbackName);
            token->accountName = name;
            // The second save adds the name, which `restoreAccounts` shows at the next start
            // without asking YouTube.
            store->save(*token);
            return name;
        });
}

void AccountsController::youTubeSignOut() {
    if (!youTubeTokens_) return;
    CancelToken cancel;
    // Revoking needs the stored token, so it comes before the store forgets it. The cancel token
    // is not handed out: no caller can call off a sign-out that the panel already shows as done.
    workers_.run(cancel, [config = youTubeConfig(), http = httpWith(cancel), store = youTubeTokens_] {
        if (auto token = store->current()) YouTubeAuth::revoke(config, *token, http);
        store->signOut();
    });
    // The remembered chat belongs to the account being left; without it the next chat run looks
    // the broadcast up again.
    liveChatID_.reset();
    setAccount(youTubeAccount_, std::nullopt);
}

CancelToken AccountsController::youTubeCreateBroadcast(AccountsDone<std::string> done) {
    auto model = model_.lock();
    if (!youTubeTokens_ || !model) return refuse(std::move(done), notConfigured("YouTube"));
    // The scene is read here on the main queue, because the worker must not touch the model. An
    // active scene named "Intro" gives the title "Live: Intro"; with no active scene the fixed
    // title is used.
    const StudioScene* scene = model->collection().activeScene();
    std::string title = scene ? "Live: " + scene->name : std::string("Live with Divezuz");
    // The token given here is only a filler: `launch` makes the real one, and the worker puts it
    // in through `withCancel`.
    auto client = std::make_shared<YouTubeLiveClient>(youTubeClient(CancelToken()));
    return launch<PreparedBroadcast>(
        [weak = weak_from_this(), done = std::move(done)](AccountsResult<PreparedBroadcast> result) {
            auto self = weak.lock();
            auto model = self ? self->model_.lock() : nullptr;
            // The failure is passed on before the model is looked at, so a cancellation keeps its
            // flag even if the model has gone meanwhile.
            if (!result) return done(std::unexpected(result.error()));
            if (!model) return done(std::unexpected(notConfigured("YouTube")));
            // Kept so that `startYouTubeChat` can go straight to this broadcast's chat without
            // listing broadcasts.
            self->liveChatID_ = result->broadcast.snippet.liveChatId;
            std::optional<Destination> target = firstOrNewDestination(*model, Platform::youtube);
            target->serverURL = result->serverURL;
            target->enabled = true;
            // The destination is written back before its key, which the model files under the
            // destination's ID.
            model->updateDestination(*target);
            model->setStreamKey(result->streamKey, target->id);
            done(fmt::format(
                "Unlisted broadcast \"{}\" created; its key is in {}. It starts when you go live.",
                result->broadcast.snippet.title, target->name));
        },
        [client, title](const CancelToken& cancel) -> AccountsResult<PreparedBroadcast> {
            auto prepared = client->withCancel(cancel).prepareBroadcast(title, BroadcastPrivacy::unlisted,
                                                                        BroadcastLatency::low);
            if (!prepared) return std::unexpected(failureOf(prepared.error(), cancel));
            return std::move(*prepared);
        });
}

// MARK: Twitch

CancelToken AccountsController::twitchStart(AccountsDone<DeviceCodeGrant> done) {
    // Only the client ID is needed, as nothing is stored yet. The grant goes back through `done`,
    // and the caller passes it to `twitchWait` to finish the sign-in.
    if (!clientIDs_.twitch) return refuse(std::move(done), notConfigured("Twitch"));
    return launch<DeviceCodeGrant>(
        std::move(done),
        [config = twitchConfig(),
         http = http_](const CancelToken& cancel) -> AccountsResult<DeviceCodeGrant> {
            auto grant = TwitchAuth::requestDeviceCode(config, HTTPClient{http.session, cancel}, Date::now());
            if (!grant) return std::unexpected(failureOf(grant.error(), cancel));
            return std::move(*grant);
        });
}

CancelToken AccountsController::twitchWait(DeviceCodeGrant grant, AccountsDone<std::string> done) {
    if (!clientIDs_.twitch || !twitchTokens_) return refuse(std::move(done), notConfigured("Twitch"));
    return launch<std::string>(
        [weak = weak_from_this(), done = std::move(done)](AccountsResult<std::string> result) {
            auto self = weak.lock();
            if (result && self) self->setAccount(self->twitchAccount_, *result);
            done(std::move(result));
        },
        [config = twitchConfig(), http = http_, store = twitchTokens_,
         grant = std::move(grant)](const CancelToken& cancel) -> AccountsResult<std::string> {
            const HTTPClient flow{http.session, cancel};
            // Blocks the worker while the user confirms the code elsewhere. The sleep between
            // polls is built from `flow`, which carries this operation's token, so a cancel need
            // not wait for the next poll.
            auto token =
                TwitchAuth::pollForToken(config, grant, flow, Date::now, TwitchAuth::cancellableSleep(flow));
            if (!token) return std::unexpected(failureOf(token.error(), cancel));
            // A token nobody can vouch for is not kept.
            auto who = TwitchAuth::validate(config, token->accessToken, flow);
            if (!who) return std::unexpected(failureOf(who.error(), cancel));
            // The ID is required later: `twitchFillKey` refuses and the chat hookup gives up when
            // the stored token has none.
            token->accountID = who->userID;
            token->accountName = who->login;
            store->save(*token);
            return who->login.value_or(std::string(twitchFallbackName));
        });
}

void AccountsController::twitchSignOut() {
    if (!twitchTokens_ || !clientIDs_.twitch) return;
    CancelToken cancel;
    // As for YouTube, the token is revoked while the store still has it, and the account name
    // below is cleared without waiting for the worker.
    workers_.run(cancel, [config = twitchConfig(), http = httpWith(cancel), store = twitchTokens_] {
        if (auto token = store->current()) TwitchAuth::revoke(config, *token, http);
        store->signOut();
    });
    setAccount(twitchAccount_, std::nullopt);
}

CancelToken AccountsController::twitchFillKey(AccountsDone<std::string> done) {
    if (!clientIDs_.twitch || !twitchTokens_ || !model_.lock())
        return refuse(std::move(done), notConfigured("Twitch"));
    // Carries both answers from the worker to the main queue. `server` stays empty when no ingest
    // could be chosen, and the destination's address is then left alone.
    struct Fetched {
        std::string key;
        std::optional<std::string> server;
    };
    return launch<Fetched>(
        [weak = weak_from_this(), done = std::move(done)](AccountsResult<Fetched> result) {
            auto self = weak.lock();
            auto model = self ? self->model_.lock() : nullptr;
            if (!result) return done(std::unexpected(result.error()));
            if (!model) return done(std::unexpected(notConfigured("Twitch")));
            std::optional<Destination> target = firstOrNewDestination(*model, Platform::twitch);
            if (result->server) target->serverURL = *result->server;
            target->enabled = true;
            model->updateDestination(*target);
            model->setStreamKey(result->key, target->id);
            // For a destination named "Twitch" this reads "Stream key saved in Twitch."
            done("Stream key saved in " + target->name + ".");
        },
        [clientID = *clientIDs_.twitch, http = http_, store = twitchTokens_,
         services = environment_.twitch](const CancelToken& cancel) -> AccountsResult<Fetched> {
            // Read on the worker, since the store may have to go to the keyring, which can block.
            auto token = store->current();
            if (!token || !token->accountID) return std::unexpected(notConfigured("Twitch"));
            TwitchClient client(clientID, store->source(), HTTPClient{http.session, cancel}, services);
            // The key is the one answer that must arrive: its failure ends the operation before
            // any destination is touched, while a failed ingest list does not.
            auto key = client.getStreamKey(*token->accountID);
            if (!key) return std::unexpected(failureOf(key.error(), cancel));
            Fetched fetched{std::move(*key), std::nullopt};
            // Without the ingest list the destination keeps the server it has.
            if (auto ingests = client.ingests())
                if (auto best = TwitchClient::bestIngest(*ingests)) fetched.server = best->serverURL();
            return fetched;
        });
}

// MARK: chat

void AccountsController::startChat() {
    // Also moves the generation on, so the number read below belongs to this run alone: the first
    // start goes from 0 to 1, and whatever carries an older number is ignored.
    stopChat();
    chat_->hub()->clear();
    if (shutDown_) return;
    const auto generation = chatGeneration_;
    // A platform takes part only with both a store and an account name, so a restored account
    // joins once `restoreAccounts` has delivered its name.
    if (youTubeTokens_ && youTubeAccount_) startYouTubeChat(generation);
    if (twitchTokens_ && clientIDs_.twitch && twitchAccount_) startTwitchChat(generation);
}

void AccountsController::stopChat() {
    // Moved on first, so closures already queued by the old run no longer match when they are
    // delivered.
    ++chatGeneration_;
    chatCancel_.cancel();
    // A raised token stays raised, so the next run needs a fresh one; tasks of the old run keep
    // their own copy.
    chatCancel_ = CancelToken();
    // Lowered before the reader is asked to stop, because the stop takes effect only later, on the
    // reader's queue. The release here pairs with the acquire in the message callback.
    if (auto live = std::exchange(twitchChatLive_, nullptr)) live->store(false, std::memory_order_release);
    if (auto reader = std::exchange(twitchChat_, nullptr)) reader->stop();
    for (auto platform : allChatPlatforms)
        chat_->setStatus(platform, std::nullopt);
}

void AccountsController::setChatStatus(std::weak_ptr<AccountsController> weak, MainQueue& queue,
                                       std::uint64_t generation, ChatPlatform platform,
                                       std::optional<std::string> text) {
    postToMain(std::move(weak), queue,
               [generation, platform, text = std::move(text)](AccountsController& self) {
                   // Compared on delivery: an "Ended" posted by run 3 is dropped if run 4 has
                   // begun by the time it arrives.
                   if (self.chatGeneration_ == generation) self.chat_->setStatus(platform, text);
               });
}

void AccountsController::startYouTubeChat(std::uint64_t generation) {
    chat_->setStatus(ChatPlatform::youtube, "Connecting…");
    auto client = std::make_shared<YouTubeLiveClient>(youTubeClient(chatCancel_));
    // The known chat ID and the token are copied on the main queue, since `stopChat` and a
    // sign-out replace those members while the task runs.
    workers_.run(chatCancel_, [weak = weak_from_this(), queue = &queue_, generation, client,
                               known = liveChatID_, cancel = chatCancel_] {
        auto status = [&](std::string text) {
            setChatStatus(weak, *queue, generation, ChatPlatform::youtube, std::move(text));
        };
        auto failed = [&] {
            // A stopped chat says nothing more.
            if (!cancel.isCancelled()) status("Chat unavailable");
        };
        std::optional<std::string> chatID = known;
        // A broadcast that is live now wins over an upcoming one, and a remembered chat ID skips
        // both requests. With no ID known, an empty active list and one upcoming broadcast, the
        // second pass takes that broadcast's chat.
        for (auto which : {BroadcastListStatus::active, BroadcastListStatus::upcoming}) {
            if (chatID) break;
            auto list = client->listMyBroadcasts(which, 25);
            if (!list) return failed();
            if (!list->empty()) chatID = list->front().snippet.liveChatId;
        }
        if (!chatID) return status("No broadcast yet");
        status("Live");
        YouTubeChatStream stream(*client, *chatID, YouTubeChatStream::cancellableSleep());
        // The callback refers to `stream`, so the registration is declared after it and therefore
        // destroyed before it.
        auto registration = cancel.onCancel([&stream] { stream.cancel(); });
        while (true) {
            // Three outcomes: an error ends the task as unavailable, an empty page means the chat
            // is over, and anything else is a batch of messages to hand on.
            auto page = stream.next();
            if (!page) return failed();
            if (!*page) return status("Ended");
            // Handed over on the main queue, so a page read just before a stop never reaches the next run.
            postToMain(weak, *queue, [generation, messages = std::move(**page)](AccountsController& c) {
                if (c.chatGeneration_ == generation) c.chat_->hub()->ingest(messages);
            });
        }
    });
}

void AccountsController::startTwitchChat(std::uint64_t generation) {
    chat_->setStatus(ChatPlatform::twitch, "Connecting…");
    // The hookup reads the keyring and may wait for a token refresh; a stop meanwhile raises its token and
    // no reader is made afterwards.
    workers_.run(chatCancel_, [weak = weak_from_this(), queue = &queue_, generation, store = twitchTokens_,
                               cancel = chatCancel_] {
        auto token = store->current();
        if (!token || !token->accountID) return;
        (void)store->validToken(Date::now());
        // Waiting for the token may have taken long enough for the chat to be stopped; this saves
        // a useless post, and `attachTwitchReader` checks again.
        if (cancel.isCancelled()) return;
        postToMain(weak, *queue, [generation, accountID = *token->accountID](AccountsController& c) {
            c.attachTwitchReader(generation, accountID);
        });
    });
}

void AccountsController::attachTwitchReader(std::uint64_t generation, const std::string& accountID) {
    // A stop may come between the worker's post and this call, and only the main queue can compare
    // the generation reliably.
    if (generation != chatGeneration_ || shutDown_) return;
    // Made once and kept for later runs, so restarting the chat reuses the thread; `shutdown`
    // takes it down.
    if (!eventSubQueue_) eventSubQueue_ = std::make_unique<ThreadMainQueue>("twitch.eventsub");
    auto api = std::make_shared<const TwitchClient>(*clientIDs_.twitch, twitchTokens_->source(), http_,
                                                    environment_.twitch);
    // Taken from the HTTP session so the WebSocket uses the same loopback pin as the other
    // requests. It is copied into the factory, which therefore needs no access to the controller.
    auto pin = http_.session->options().loopbackPinDER;
    auto reader =
        TwitchEventSubChat::make(chatSubscriber(api, accountID, accountID), environment_.twitch.eventSubURL(),
                                 *eventSubQueue_, [pin](const std::string& url, MainQueue& owner) {
                                     WebSocketOptions options;
                                     options.url = url;
                                     options.loopbackPinDER = pin;
                                     return makeWebSocketConnection(options, owner);
                                 });
    twitchChat_ = reader;
    // The reader stops on its own queue; until then a message must not reach the next run's empty feed.
    auto live = std::make_shared<std::atomic<bool>>(true);
    twitchChatLive_ = live;
    // Messages go into the hub straight from the reader's callback, guarded by `live`, whereas
    // statuses travel through the main queue and are checked against the generation there.
    reader->start(
        [hub = chat_->hub(), live](ChatMessage message) {
            if (live->load(std::memory_order_acquire)) hub->ingest({std::move(message)});
        },
        [weak = weak_from_this(), queue = &queue_, generation](std::string status) {
            setChatStatus(weak, *queue, generation, ChatPlatform::twitch, std::move(status));
        });
    accountsControllerLog().info("Twitch chat reader started");
}

} // namespace divezuz
