/*
 * Fills the chat window with a single ChatPanelView, header included, fed by the accounts' chat.
 * The layout has no margins and makes the panel a child of the window, which paints the window
 * colour behind it.
 */
#include "app/chat/ChatWindow.h"

#include "app/chat/ChatPanelView.h"
#include "app/kit/Theme.h"
#include "app/model/AccountsController.h"
#include "app/model/AppModel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace divezuz::chat {

ChatWindow::ChatWindow(AppModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatWindow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    panel_ = new ChatPanelView(model.accounts().chat(), true);
    column->addWidget(panel_);
}

void ChatWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), kit::Theme::color(kit::ThemeColor::window));
}

} // namespace divezuz::chat
