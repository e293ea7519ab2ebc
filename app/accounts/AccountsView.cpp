/*
 * Builds the accounts form, one section per platform, and redraws it from the view's own state:
 * account names, busy platforms, result lines and the Twitch grant. Handlers change that state and
 * then call refresh, which asks statusRow and feedback what to show. YouTube sign-in and both
 * platform operations go through run. Twitch sign-in has two stages, requesting a code and waiting
 * for approval, held together by one attempt number.
 */
#include "app/accounts/AccountsView.h"

#include "app/kit/BrandIcon.h"
#include "app/kit/Icons.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"

#include "platform/webauth/BrowserOpener.h"

#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace divezuz::accounts {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The window colour under the form, read when painted so it follows the appearance.
class WindowFill : public QWidget {
public:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::color(ThemeColor::window));
    }
};

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(Theme::font(ThemeFont::caption));
    live::setRole(label, QStringLiteral("secondary"));
    return label;
}

/// A label in a theme colour the stylesheet has no role for.
void tint(QLabel* label, ThemeColor color) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::color(color).name()));
}

/// A symbol in the text colour of the moment, for a button.
QIcon symbolIcon(const QString& symbol, QWidget* on) {
    return QIcon(kit::Icons::pixmap(symbol, Theme::color(ThemeColor::text), 16, on->devicePixelRatioF()));
}

QString expiryText(const DeviceCodeGrant& grant) {
    // Qt counts milliseconds where the grant gives seconds, so 1.5 becomes 1500.
    const auto at =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(grant.expiresAt().unixTime() * 1000.0));
    // The time follows the system locale's short format with any seconds cut out of the pattern:
    // "HH:mm:ss" becomes "HH:mm".
    return QStringLiteral("Waiting for approval… the code expires %1.")
        .arg(
            QLocale::system().toString(at.time(), QLocale::system()
                                                      .timeFormat(QLocale::ShortFormat)
                                                      .remove(QRegularExpression(QStringLiteral("[.:]ss")))));
}

} // namespace

AccountsView::AccountsView(AccountsViewInput input, QWidget* parent)
    : QScrollArea(parent), input_(std::move(input)) {
    setObjectName(QStringLiteral("accountsSettings"));
    // With this default in place, the "Open" handler can call openURL without testing it for
    // empty.
    if (!input_.openURL) input_.openURL = [](const std::string& url) { (void)openInSystemBrowser(url); };
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new WindowFill;
    auto* column = new QVBoxLayout(content);
    const int l = static_cast<int>(Theme::space().l);
    column->setContentsMargins(l, l, l, l);
    column->setSpacing(static_cast<int>(Theme::space().m));

    makeSection(PlatformAccount::youtube, column);
    makeSection(PlatformAccount::twitch, column);

    auto* others = new kit::Surface(kit::SurfaceLevel::card);
    auto* othersColumn = new QVBoxLayout(others);
    const int m = static_cast<int>(Theme::space().m);
    othersColumn->setContentsMargins(m, m / 2, m, m / 2);
    othersColumn->addWidget(caption(qs(otherPlatformsNote)));
    column->addWidget(others);
    column->addStretch(1);
    setWidget(content);
    // This must come last: refresh uses the code panel and its buttons without null checks, and
    // they exist only once the Twitch section is built.
    refresh();
}

AccountsView::~AccountsView() {
    // Only the Twitch sign-in can be called off here, as run keeps no token for what it starts.
    // Late outcomes of either kind find their QPointer null and return.
    if (twitchTask_) twitchTask_->cancel();
}

// Builds one platform's widgets and records those that refreshSection updates later. The widgets
// are created without parents; adding them to the layouts gives them one, which then deletes them.
QWidget* AccountsView::makeSection(PlatformAccount platform, QVBoxLayout* column) {
    const bool youTube = platform == PlatformAccount::youtube;
    auto* section = new QWidget;
    section->setObjectName(youTube ? QStringLiteral("youTubeSection") : QStringLiteral("twitchSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(Theme::space().xs));

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new kit::BrandIcon(youTube ? Platform::youtube : Platform::twitch, 18), 0,
                      Qt::AlignVCenter);
    auto* title = new kit::SectionHeader(youTube ? QStringLiteral("YouTube") : QStringLiteral("Twitch"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    stack->addLayout(header);

    auto* card = new kit::Surface(kit::SurfaceLevel::card);
    auto* rows = new QVBoxLayout(card);
    const int m = static_cast<int>(Theme::space().m);
    rows->setContentsMargins(m, m / 2, m, m / 2);
    rows->setSpacing(static_cast<int>(Theme::space().xs));

    Section s;
    auto* statusRow = new QWidget;
    auto* line = new QHBoxLayout(statusRow);
    line->setContentsMargins(0, 2, 0, 2);
    s.icon = new QLabel;
    s.icon->setFixedSize(16, 16);
    line->addWidget(s.icon);
    s.status = new QLabel;
    s.status->setFont(Theme::font(ThemeFont::body));
    s.status->setObjectName(QStringLiteral("status"));
    line->addWidget(s.status);
    line->addStretch(1);
    s.progress = new QProgressBar;
    // An empty range makes the bar show movement instead of a percentage, since the length of a
    // sign-in is unknown.
    s.progress->setRange(0, 0);
    s.progress->setTextVisible(false);
    s.progress->setFixedSize(48, 6);
    line->addWidget(s.progress);
    s.button = new QPushButton;
    s.button->setObjectName(QStringLiteral("signIn"));
    line->addWidget(s.button);
    // The account is read at the click, not when the button is built, so this one connection
    // serves "Sign In", "Cancel" and "Sign Out" as the state changes.
    connect(s.button, &QPushButton::clicked, this, [this, platform] {
        const auto account =
            platform == PlatformAccount::youtube ? input_.youTubeAccount : input_.twitchAccount;
        account ? signOut(platform) : signIn(platform);
    });
    rows->addWidget(statusRow);

    // There is just one code panel, so its widgets are members of the view and not part of
    // Section.
    if (!youTube) rows->addWidget(makeCodePanel());

    s.operation = new QPushButton(youTube ? QStringLiteral("Create broadcast & fill key")
                                          : QStringLiteral("Fetch stream key"));
    s.operation->setObjectName(QStringLiteral("operation"));
    // The action is looked up at the click. A missing Twitch action does nothing, and
    // refreshSection hides the button in that case.
    connect(s.operation, &QPushButton::clicked, this, [this, platform] {
        if (platform == PlatformAccount::youtube)
            run(platform, input_.actions.youTubeCreateBroadcast);
        else if (input_.actions.twitchFillKey)
            run(platform, input_.actions.twitchFillKey);
    });
    rows->addWidget(s.operation, 0, Qt::AlignLeft);

    s.feedback = new QLabel;
    s.feedback->setObjectName(QStringLiteral("feedback"));
    s.feedback->setWordWrap(true);
    s.feedback->setFont(Theme::font(ThemeFont::caption));
    s.feedback->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(s.feedback);
    stack->addWidget(card);

    stack->addWidget(caption(youTube ? qs(youTubeFooter) : QString::fromStdString(twitchFooter())));
    // Section holds plain pointers, so the copy in the map refers to the same widgets. It must be
    // stored before the first refresh, which looks it up by platform.
    sections_[platform] = s;
    column->addWidget(section);
    return section;
}

// Builds the panel once with empty code and expiry labels; refresh fills them and shows the panel
// whenever a grant is held.
QWidget* AccountsView::makeCodePanel() {
    codePanel_ = new QWidget;
    codePanel_->setObjectName(QStringLiteral("codePanel"));
    auto* column = new QVBoxLayout(codePanel_);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    auto* enter = new QLabel(QStringLiteral("Enter this code at %1").arg(qs(twitchActivationPage)));
    enter->setFont(Theme::font(ThemeFont::body));
    column->addWidget(enter);

    auto* line = new QHBoxLayout;
    code_ = new QLabel;
    code_->setObjectName(QStringLiteral("code"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont title = Theme::font(ThemeFont::title);
    // A QFont has its size in either pixels or points, and pixelSize returns -1 when points were
    // used. Copying whichever one is set gives the fixed-width font the title's size.
    if (title.pixelSize() > 0)
        mono.setPixelSize(title.pixelSize());
    else
        mono.setPointSizeF(title.pointSizeF());
    mono.setBold(true);
    code_->setFont(mono);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(code_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy"));
    copy_->setObjectName(QStringLiteral("copy"));
    connect(copy_, &QPushButton::clicked, this, &AccountsView::copyCode);
    line->addWidget(copy_, 0, Qt::AlignVCenter);
    open_ = new QPushButton(QStringLiteral("Open"));
    open_->setObjectName(QStringLiteral("open"));
    connect(open_, &QPushButton::clicked, this, [this] {
        // The address is tested again at the click, so openURL receives nothing that offersOpen
        // refuses, even though refresh already hides the button for such an address.
        if (grant_ && offersOpen(grant_->verificationURI)) input_.openURL(grant_->verificationURI);
    });
    line->addWidget(open_, 0, Qt::AlignVCenter);
    column->addLayout(line);

    expiry_ = caption({});
    expiry_->setObjectName(QStringLiteral("expiry"));
    column->addWidget(expiry_);
    return codePanel_;
}

// Replaces only the names. Busy marks, result lines and a grant on display stay, so a change to
// one account does not disturb a sign-in under way on the other.
void AccountsView::setAccounts(std::optional<std::string> youTube, std::optional<std::string> twitch) {
    input_.youTubeAccount = std::move(youTube);
    input_.twitchAccount = std::move(twitch);
    refresh();
}

// Redraws the whole form from the current state, so it can be called after any change and as often
// as needed. It changes none of the state it reads, apart from what the widgets show.
void AccountsView::refresh() {
    refreshSection(PlatformAccount::youtube);
    refreshSection(PlatformAccount::twitch);
    codePanel_->setVisible(grant_.has_value());
    // The icons are drawn in the theme's present text colour, so they are made anew on each
    // refresh and not just once in makeCodePanel.
    copy_->setIcon(symbolIcon(QStringLiteral("doc.on.doc"), this));
    open_->setIcon(symbolIcon(QStringLiteral("safari"), this));
    if (grant_) {
        // These labels are filled only while a grant is held. Afterwards they keep their old text,
        // but the panel around them is hidden.
        code_->setText(QString::fromStdString(grant_->userCode));
        code_->setAccessibleName(QString::fromStdString(codeAccessibleLabel(grant_->userCode)));
        open_->setVisible(offersOpen(grant_->verificationURI));
        expiry_->setText(expiryText(*grant_));
    }
}

void AccountsView::refreshSection(PlatformAccount platform) {
    const bool youTube = platform == PlatformAccount::youtube;
    PlatformState state;
    state.configured = youTube ? input_.clientIDs.youtube.has_value() : input_.clientIDs.twitch.has_value();
    state.account = youTube ? input_.youTubeAccount : input_.twitchAccount;
    state.busy = busy_.contains(platform);
    // This is set for YouTube too, although it speaks of the Twitch grant; statusRow ignores it
    // there.
    state.codeShown = grant_.has_value();
    state.hasOperation = youTube || static_cast<bool>(input_.actions.twitchFillKey);
    const StatusRow row = statusRow(platform, state);
    // The subscript would quietly add a Section of null pointers for a platform without one, so
    // both sections have to be built before this runs.
    Section& s = sections_[platform];

    s.status->setText(QString::fromStdString(row.text));
    using Form = StatusRow::Form;
    const ThemeColor tone = row.form == Form::notConfigured ? ThemeColor::warn
                            : row.form == Form::signedIn    ? ThemeColor::text
                                                            : ThemeColor::secondary;
    tint(s.status, tone);
    // Signed out shows no symbol. The pixmap is still set below, but on a hidden label, so the
    // choice between the two symbols need not cover that case.
    s.icon->setVisible(row.form != Form::signedOut);
    s.icon->setPixmap(kit::Icons::pixmap(row.form == Form::notConfigured
                                             ? QStringLiteral("exclamationmark.triangle")
                                             : QStringLiteral("person.crop.circle.badge.checkmark"),
                                         Theme::color(tone), 16, devicePixelRatioF()));
    s.operation->setIcon(
        symbolIcon(youTube ? QStringLiteral("wand.and.stars") : QStringLiteral("key"), this));
    s.progress->setVisible(row.showsProgress);
    s.button->setVisible(row.form != Form::notConfigured);
    s.button->setText(QString::fromStdString(row.button));
    s.button->setEnabled(row.buttonEnabled);
    // Sign Out is the destructive one.
    s.button->setStyleSheet(row.form == Form::signedIn
                                ? QStringLiteral("color: %1;").arg(Theme::color(ThemeColor::error).name())
                                : QString());
    s.operation->setVisible(row.showsOperation);
    s.operation->setEnabled(row.operationEnabled);

    // The error or message is picked by the rules; this code chooses only the colour.
    if (auto line = feedback(platform, errors_, messages_)) {
        s.feedback->setText(QString::fromStdString(line->text));
        tint(s.feedback, line->isError ? ThemeColor::live : ThemeColor::secondary);
        s.feedback->setVisible(true);
    } else {
        // A hidden label takes no room in the layout, so a platform with nothing to report has no
        // blank line in its card.
        s.feedback->clear();
        s.feedback->setVisible(false);
    }
}

void AccountsView::run(PlatformAccount platform,
                       const std::function<CancelToken(AccountsDone<std::string>)>& operation) {
    // Returning before the busy mark matters: with no operation there would be no callback to
    // clear it, and the platform would stay busy.
    if (!operation) return;
    // The platform is marked busy before the operation starts, so that a callback arriving at once
    // still finds the mark to erase.
    busy_.insert(platform);
    // An old error has to go first, because feedback prefers errors and would hide the message of
    // a later success.
    errors_.erase(platform);
    refresh();
    // A panel closed meanwhile ignores the outcome; the operation itself runs on.
    operation([view = QPointer(this), platform](AccountsResult<std::string> result) {
        if (!view) return;
        // A failure leaves any earlier message in its map, hidden behind the error until the next
        // attempt erases that error.
        if (result)
            view->messages_[platform] = *result;
        else
            view->errors_[platform] = result.error().message;
        view->busy_.erase(platform);
        view->refresh();
    });
}

// Starts a sign-in or, for Twitch with a code on display, cancels it. YouTube needs a single step
// and goes through run; Twitch needs a grant to show in between, so it keeps its own token and
// attempt number.
void AccountsView::signIn(PlatformAccount platform) {
    errors_.erase(platform);
    if (platform == PlatformAccount::youtube) {
        // The wrapper turns the bare account name into the result line, so "Ada" becomes "Signed
        // in as Ada"; an error passes through unchanged.
        run(platform, [signIn = input_.actions.youTubeSignIn](AccountsDone<std::string> done) {
            return signIn([done = std::move(done)](AccountsResult<std::string> name) {
                done(name ? AccountsResult<std::string>("Signed in as " + *name) : name);
            });
        });
        return;
    }
    if (grant_) {
        // Cancel: the code goes at once; the abandoned sign-in's outcome is ignored.
        if (twitchTask_) twitchTask_->cancel();
        // Raising the number disowns the callbacks already handed out. If attempt 1 is waiting,
        // cancelling makes the counter 2 and the next sign-in makes it 3, so a late outcome of
        // attempt 1 matches neither.
        ++twitchAttempt_;
        finishTwitchSignIn();
        return;
    }
    busy_.insert(platform);
    // The callbacks keep this copy and compare it with the counter, which may have moved on by the
    // time they run.
    const int attempt = ++twitchAttempt_;
    refresh();
    QPointer view(this);
    twitchTask_ = input_.actions.twitchStart([view, attempt](AccountsResult<DeviceCodeGrant> grant) {
        // The view is tested first, because the second comparison reads one of its members.
        if (!view || view->twitchAttempt_ != attempt) return;
        if (!grant) {
            // A cancelled request leaves no error line, but it still has to finish so that the
            // busy mark is cleared.
            if (!grant.error().cancelled) view->errors_[PlatformAccount::twitch] = grant.error().message;
            view->finishTwitchSignIn();
            return;
        }
        // Holding the grant is what shows the code panel and turns the button into "Cancel". The
        // platform stays busy throughout the wait.
        view->grant_ = *grant;
        view->refresh();
        // The wait's token replaces that of the finished code request, so "Cancel" and the
        // destructor act on the stage now running. The attempt number stays the same, as both
        // stages belong to one sign-in.
        view->twitchTask_ =
            view->input_.actions.twitchWait(*grant, [view, attempt](AccountsResult<std::string> name) {
                if (!view || view->twitchAttempt_ != attempt) return;
                if (name)
                    view->messages_[PlatformAccount::twitch] = "Signed in as " + *name;
                else if (!name.error().cancelled)
                    view->errors_[PlatformAccount::twitch] = name.error().message;
                // The result line is stored before this call, which redraws. The row itself turns
                // to signed in only when setAccounts brings the name.
                view->finishTwitchSignIn();
            });
    });
}

// The common end of a Twitch sign-in, whether it succeeded, failed or was cancelled. Without the
// grant the code panel disappears and the button reads "Sign In" again. Callers record their
// message or error beforehand.
void AccountsView::finishTwitchSignIn() {
    busy_.erase(PlatformAccount::twitch);
    grant_.reset();
    twitchTask_.reset();
    refresh();
}

// Asks for the sign-out but leaves the stored name alone, so the row still reads signed in until
// setAccounts delivers the change.
void AccountsView::signOut(PlatformAccount platform) {
    if (platform == PlatformAccount::youtube) {
        if (input_.actions.youTubeSignOut) input_.actions.youTubeSignOut();
    } else if (input_.actions.twitchSignOut) {
        input_.actions.twitchSignOut();
    }
    // A line such as "Signed in as Ada" would no longer be true.
    messages_.erase(platform);
    refresh();
}

void AccountsView::copyCode() {
    if (!grant_) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(grant_->userCode));
}

} // namespace divezuz::accounts
