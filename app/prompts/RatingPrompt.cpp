/*
 * Builds both faces of the rating card once and then switches between them, so the buttons and the
 * note are reused from one showing to the next. refresh() opens and closes the overlay by
 * comparing the rating record with shown_, and each opening passes through reset(). Choosing a
 * star only updates the card; submitRating() either finishes a high rating or turns to the
 * feedback face, whose Done button sends the stars with the note. Dismissing and submitting act on
 * the record alone and leave the closing to a later refresh().
 */
#include "app/prompts/RatingPrompt.h"

#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"
#include "app/model/RatingManager.h"
#include "app/model/UsageStatistics.h"
#include "app/prompts/PromptSheet.h"
#include "app/prompts/PromptTexts.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace divezuz::prompts {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Layouts take whole pixels, so a fractional token is cut towards zero: 12.5 gives 12.
int space(double token) {
    return static_cast<int>(token);
}

} // namespace

RatingPrompt::RatingPrompt(PromptServices services, QWidget* host)
    : QWidget(host), services_(std::move(services)) {
    setObjectName(QStringLiteral("ratingPrompt"));
    // Nothing here puts the overlay into a layout of the host, so it watches the host's resize
    // events to keep covering it.
    host->installEventFilter(this);
    setGeometry(host->rect());
    auto* center = new QVBoxLayout(this);
    int xxl = space(Theme::space().xxl);
    center->setContentsMargins(xxl, 0, xxl, 0);
    card_ = new kit::Surface(kit::SurfaceLevel::raised, 22);
    card_->setMaximumWidth(380);
    auto* cardColumn = new QVBoxLayout(card_);
    int xl = space(Theme::space().xl);
    cardColumn->setContentsMargins(xl, xl, xl, xl);
    faces_ = new QStackedWidget;
    cardColumn->addWidget(faces_);
    center->addStretch(1);
    center->addWidget(card_, 0, Qt::AlignHCenter);
    center->addStretch(1);

    // The rating face.
    auto* rating = new QWidget;
    auto* ratingColumn = new QVBoxLayout(rating);
    ratingColumn->setContentsMargins(0, 0, 0, 0);
    ratingColumn->setSpacing(space(Theme::space().l));
    auto* symbol = new QLabel;
    symbol->setPixmap(kit::Icons::pixmap(QStringLiteral("dot.radiowaves.left.and.right"),
                                         Theme::color(ThemeColor::accent), 20, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedSize(44, 44);
    ratingColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    ratingColumn->addWidget(
        promptText(QStringLiteral("Enjoying Divezuz?"), ThemeFont::title, {}, Qt::AlignHCenter));
    ratingColumn->addWidget(promptText(QStringLiteral("Your rating helps other streamers find it."),
                                       ThemeFont::body, QStringLiteral("secondary"), Qt::AlignHCenter));
    auto* starRow = new QHBoxLayout;
    starRow->setSpacing(space(Theme::space().m));
    starRow->addStretch(1);
    for (int n = 1; n <= 5; ++n) {
        auto* star = new QToolButton;
        star->setAutoRaise(true);
        star->setFixedSize(36, 36);
        star->setAccessibleName(QString::fromStdString(starLabel(n)));
        // n is captured by value, so each button keeps its own number after the loop.
        connect(star, &QToolButton::clicked, this, [this, n] { choose(n); });
        starButtons_[static_cast<std::size_t>(n - 1)] = star;
        starRow->addWidget(star);
    }
    starRow->addStretch(1);
    ratingColumn->addLayout(starRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space(Theme::space().m));
    buttons->addStretch(1);
    notNow_ = new kit::OutlineButton(QStringLiteral("Not Now"), ThemeColor::secondary);
    connect(notNow_, &QAbstractButton::clicked, this, [this] { services_.rating->dismiss(); });
    submit_ = new kit::PrimaryButton(QStringLiteral("Submit"), ThemeColor::accentFill, ThemeColor::onAccent);
    connect(submit_, &QAbstractButton::clicked, this, &RatingPrompt::submitRating);
    buttons->addWidget(notNow_);
    buttons->addWidget(submit_);
    buttons->addStretch(1);
    ratingColumn->addLayout(buttons);
    // Added first and therefore index 0, the page reset() selects; the feedback face follows as
    // index 1, the page submitRating() selects.
    faces_->addWidget(rating);

    // The feedback face.
    auto* feedback = new QWidget;
    auto* feedbackColumn = new QVBoxLayout(feedback);
    feedbackColumn->setContentsMargins(0, 0, 0, 0);
    feedbackColumn->setSpacing(space(Theme::space().l));
    feedbackColumn->addWidget(
        promptText(QStringLiteral("Thanks for telling us"), ThemeFont::title, {}, Qt::AlignHCenter));
    feedbackColumn->addWidget(
        promptText(QStringLiteral("What would make Divezuz better for you? This stays on this device "
                                  "— nothing is posted anywhere."),
                   ThemeFont::body, QStringLiteral("secondary"), Qt::AlignHCenter));
    note_ = new QPlainTextEdit;
    note_->setPlaceholderText(QStringLiteral("Optional"));
    // Room for three lines of text plus padding: with a line spacing of 17 and an s token of 8
    // this is 51 + 16 + 4 = 71 pixels.
    note_->setFixedHeight(note_->fontMetrics().lineSpacing() * 3 + 2 * space(Theme::space().s) + 4);
    feedbackColumn->addWidget(note_);
    auto* feedbackButtons = new QHBoxLayout;
    auto* email = new QPushButton(QStringLiteral("Email us"));
    live::setRole(email, QStringLiteral("link"));
    email->setFlat(true);
    email->setFont(Theme::font(ThemeFont::label));
    email_ = email;
    connect(email_, &QAbstractButton::clicked, this, [this] {
        QUrl mail(QString::fromStdString(feedbackMailto(services_.supportEmail)));
        // An opener given in the services takes precedence over the desktop's; the cast drops the
        // bool so that both branches are void.
        services_.openUrl ? services_.openUrl(mail) : (void)QDesktopServices::openUrl(mail);
    });
    done_ = new kit::PrimaryButton(QStringLiteral("Done"), ThemeColor::accentFill, ThemeColor::onAccent);
    connect(done_, &QAbstractButton::clicked, this,
            [this] { services_.rating->submit(stars_, note_->toPlainText().toStdString()); });
    feedbackButtons->addWidget(email_);
    feedbackButtons->addStretch(1);
    feedbackButtons->addWidget(done_);
    feedbackColumn->addLayout(feedbackButtons);
    faces_->addWidget(feedback);

    // An explicit hide keeps the child from appearing along with its host. refresh() would not do
    // it, as it hides only what shown_ says is open.
    hide();
    refresh();
}

void RatingPrompt::reset() {
    stars_ = 0;
    askWhy_ = false;
    note_->clear();
    faces_->setCurrentIndex(0);
    choose(0);
}

// Acts on changes only, so a record update while the card is open neither clears the note nor logs
// another showing. Without a rating record the card never opens.
void RatingPrompt::refresh() {
    bool show = services_.rating && services_.rating->showPrompt();
    if (show && !shown_) {
        // Every showing starts afresh on the rating face.
        reset();
        setGeometry(parentWidget()->rect());
        raise();
        // Qualified because the local variable show hides the member function's name.
        QWidget::show();
        if (services_.statistics) services_.statistics->log(TelemetryEvent::RatingPromptShown{});
    } else if (!show && shown_) {
        hide();
    }
    shown_ = show;
}

// Choosing 3 fills stars 1 to 3 and draws the third at 31 pixels, the others at 28. 0 leaves all
// five empty and hides Submit, so the button cannot be clicked before a star is chosen.
void RatingPrompt::choose(int stars) {
    stars_ = stars;
    for (int n = 1; n <= 5; ++n) {
        auto* star = starButtons_[static_cast<std::size_t>(n - 1)];
        bool filled = stars_ >= n;
        int size = n == stars_ ? 31 : 28;
        star->setIcon(QIcon(kit::Icons::pixmap(filled ? QStringLiteral("star.fill") : QStringLiteral("star"),
                                               Theme::color(filled ? ThemeColor::warn : ThemeColor::tertiary),
                                               size, devicePixelRatioF())));
        star->setIconSize(QSize(size, size));
        if (kit::Icons::icon(QStringLiteral("star")).isNull())
            star->setText(filled ? QStringLiteral("★") : QStringLiteral("☆"));
        star->setAccessibleDescription(n == stars_ ? QStringLiteral("selected") : QString());
    }
    submit_->setVisible(stars_ >= 1);
}

void RatingPrompt::submitRating() {
    // Three stars or fewer are not sent yet: they stay in stars_ until Done, so a dismissal from
    // the feedback face submits no rating. Four or five go to the record at once with an empty
    // note.
    if (stars_ < 4) {
        if (services_.statistics) services_.statistics->log(TelemetryEvent::FeedbackOpened{});
        askWhy_ = true;
        faces_->setCurrentIndex(1);
        return;
    }
    services_.rating->submit(stars_, {});
}

bool RatingPrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void RatingPrompt::paintEvent(QPaintEvent*) {
    // An alpha of 115 out of 255 dims the window behind by about 45 percent.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 115));
}

// The card's geometry and the event position share this widget's coordinates, as the card is its
// child. The test is needed because a press that the card's contents ignore travels up to here.
// The base class is not called, so the press stops at the overlay.
void RatingPrompt::mousePressEvent(QMouseEvent* event) {
    // A click beside the card dismisses, on either face.
    if (!card_->geometry().contains(event->position().toPoint())) services_.rating->dismiss();
}

} // namespace divezuz::prompts
