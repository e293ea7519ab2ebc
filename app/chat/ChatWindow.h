#pragma once
/// The chat window's content: the accounts' chat feed in the chat panel with its header, on the window
/// colour.

#include <QWidget>

namespace divezuz {
class AppModel;
}

namespace divezuz::chat {

class ChatPanelView;

class ChatWindow : public QWidget {
    Q_OBJECT
public:
    explicit ChatWindow(AppModel& model, QWidget* parent = nullptr);

    ChatPanelView& panel() const { return *panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatPanelView* panel_;
};

} // namespace divezuz::chat
