/*
 * Shows the chat feed as a list that follows its newest message, or an explanation while there are
 * no rows. Message changes start a short timer, and its tick applies the feed's snapshot to the
 * model and scrolls down if the last message is new. Status changes skip the timer and rebuild the
 * header entries directly.
 */
#include "app/chat/ChatPanelView.h"

#include "app/chat/ChatListModel.h"
#include "app/chat/ChatRowDelegate.h"
#include "app/kit/BrandIcon.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace divezuz::chat {

using kit::Theme;
using kit::ThemeFont;

namespace {

QString panelQs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ChatPanelView::ChatPanelView(std::shared_ptr<ChatFeed> feed, bool showsHeader, QWidget* parent)
    : QWidget(parent), feed_(std::move(feed)) {
    setObjectName(QStringLiteral("chatPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Without a header statusLine_ stays null, which rebuildStatus takes as its sign to do
    // nothing.
    if (showsHeader) {
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("chatHeader"));
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(8);
        auto* title = new QLabel(QStringLiteral("Chat"));
        QFont font = Theme::font(ThemeFont::headline);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        line->addWidget(title, 0, Qt::AlignVCenter);
        line->addStretch(1);
        statusBox_ = new QWidget;
        statusLine_ = new QHBoxLayout(statusBox_);
        statusLine_->setContentsMargins(0, 0, 0, 0);
        statusLine_->setSpacing(8);
        line->addWidget(statusBox_, 0, Qt::AlignVCenter);
        column->addWidget(header);
        column->addWidget(new kit::Hairline);
    }

    body_ = new QStackedWidget;
    auto* empty = new kit::EmptyStateView(
        QStringLiteral("text.bubble"), QStringLiteral("Chat appears here while you're live"),
        QStringLiteral(
            "YouTube and Twitch messages arrive in one list. TikTok, Instagram and Kick don't offer "
            "chat through an official API an app can use."));
    empty->setObjectName(QStringLiteral("chatEmpty"));
    // The empty state must be added first, since applyFrame finds it as page 0.
    body_->addWidget(empty);

    model_ = new ChatListModel(this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("chatList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(model_);
    list_->setItemDelegate(new ChatRowDelegate(list_->viewport(), list_));
    list_->setSpacing(ChatRowDelegate::spacing);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    body_->addWidget(list_);
    column->addWidget(body_, 1);

    // A single-shot timer ticks once per start, so an idle chat causes no work.
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(frameMs);
    connect(frame_, &QTimer::timeout, this, &ChatPanelView::applyFrame);

    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(followMs);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step of the animation moves the scroll bar, which in turn moves the list.
    connect(scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { list_->verticalScrollBar()->setValue(value.toInt()); });

    // The feed has one observer slot as used here, and the callback captures this panel.
    feed_->setObserver([this](ChatFeed::Change change) {
        if (change == ChatFeed::Change::messages)
            scheduleFrame();
        else
            rebuildStatus();
    });
    // The observer reports only later changes, so what the feed already holds is drawn once by
    // hand.
    rebuildStatus();
    applyFrame();
}

ChatPanelView::~ChatPanelView() {
    // The feed is shared and may outlive the panel, so its callback must not be left pointing
    // here.
    feed_->setObserver({});
}

bool ChatPanelView::showsList() const {
    return body_->currentWidget() == list_;
}

// Lists the texts in the order of allChatPlatforms, the order the header uses, and skips platforms
// without a status.
QStringList ChatPanelView::statusTexts() const {
    QStringList texts;
    for (auto platform : allChatPlatforms)
        if (auto it = feed_->status().find(platform); it != feed_->status().end()) texts << panelQs(it->second);
    return texts;
}

void ChatPanelView::scheduleFrame() {
    // However many changes arrive, the list takes the newest once per frame.
    if (!frame_->isActive()) frame_->start();
}

// Brings the list up to date and decides whether to scroll. The model is updated first, because
// both the page shown and the last id are read from it.
void ChatPanelView::applyFrame() {
    frame_->stop();
    model_->apply(feed_->snapshot());
    const bool hasRows = model_->rowCount() > 0;
    body_->setCurrentWidget(hasRows ? static_cast<QWidget*>(list_) : body_->widget(0));
    const std::string last = model_->lastID();
    // Forgetting the old id lets the next message count as new, even if it carries the id shown
    // before the list emptied.
    if (last.empty()) {
        lastID_.clear();
        return;
    }
    // The same last id means nothing was added at the bottom, so a list that was only trimmed does
    // not scroll.
    if (last == lastID_) return;
    lastID_ = last;
    // The first scroll jumps and later ones glide, because followedOnce_ is still false until
    // follow has run on a visible panel.
    follow(followedOnce_);
}

// Moves the list to its bottom, at once or by animation.
void ChatPanelView::follow(bool animated) {
    // A hidden panel returns before followedOnce_ is set, which leaves the first jump to
    // showEvent.
    if (!isVisible()) return;
    // The new rows need their place before the bottom is known.
    list_->doItemsLayout();
    QScrollBar* bar = list_->verticalScrollBar();
    followedOnce_ = true;
    if (!animated) {
        // An animation still running would go on setting the bar and pull the list away from the
        // new bottom.
        scroll_->stop();
        bar->setValue(bar->maximum());
        return;
    }
    ++followScrolls_;
    scroll_->stop();
    // Starting from the bar's present place lets a message that arrives in mid-scroll redirect the
    // movement without a jump back.
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(bar->maximum());
    scroll_->start();
}

void ChatPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first look lands on the newest message without animation.
    if (!followedOnce_ && model_->rowCount() > 0) follow(false);
}

// Clears the header's status entries and builds them again from the feed, so no entry has to be
// matched with an old one.
void ChatPanelView::rebuildStatus() {
    if (!statusLine_) return;
    while (QLayoutItem* item = statusLine_->takeAt(0)) {
        // The layout gives up the item here but the item does not own its widget, so both are
        // deleted. Deleting only the item would leave the old entry on screen.
        delete item->widget();
        delete item;
    }
    for (auto platform : allChatPlatforms) {
        auto it = feed_->status().find(platform);
        // A platform the feed has no status for gets no entry, not an empty one.
        if (it == feed_->status().end()) continue;
        auto* entry = new QWidget;
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(
            new kit::BrandIcon(platform == ChatPlatform::youtube ? Platform::youtube : Platform::twitch, 14),
            0, Qt::AlignVCenter);
        auto* text = new QLabel(panelQs(it->second));
        text->setObjectName(QStringLiteral("chatStatus"));
        text->setFont(Theme::font(ThemeFont::caption));
        live::setRole(text, QStringLiteral("secondary"));
        line->addWidget(text, 0, Qt::AlignVCenter);
        statusLine_->addWidget(entry);
    }
}

} // namespace divezuz::chat
