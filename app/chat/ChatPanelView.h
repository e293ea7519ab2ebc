#pragma once
/// The merged chat of YouTube and Twitch in one list, newest at the bottom, under a header with one status
/// line per platform. It only shows the feed: the list takes the feed's changes once per frame and follows
/// the newest message.

// moc cannot read the standard concepts header the core pulls in.
#ifndef Q_MOC_RUN
#include "VavirAzozuzOda/services/ChatFeed.h"
#endif

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QListView;
class QStackedWidget;
class QTimer;
class QVariantAnimation;

namespace divezuz::chat {

class ChatListModel;

class ChatPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameMs = 16;
    static constexpr int followMs = 150;

    ChatPanelView(std::shared_ptr<ChatFeed> feed, bool showsHeader, QWidget* parent = nullptr);
    ~ChatPanelView() override;

    // What tests and the benchmark read.
    ChatListModel& listModel() const { return *model_; }
    QListView& listView() const { return *list_; }
    /// Animated scrolls to a new newest message so far.
    int followScrolls() const { return followScrolls_; }
    bool showsList() const;
    /// The status texts shown, in order.
    QStringList statusTexts() const;

    /// Takes the feed's current list now instead of at the next frame.
    void applyFrame();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleFrame();
    void rebuildStatus();
    void follow(bool animated);

    std::shared_ptr<ChatFeed> feed_;
    ChatListModel* model_;
    QListView* list_;
    QStackedWidget* body_;
    QWidget* statusBox_ = nullptr;
    QHBoxLayout* statusLine_ = nullptr;
    QTimer* frame_;
    QVariantAnimation* scroll_;
    std::string lastID_;
    bool followedOnce_ = false;
    int followScrolls_ = 0;
};

} // namespace divezuz::chat
