#pragma once
/// The chat feed's messages as list rows. A new list is applied as its change against the rows shown:
/// rows trimmed at the top and rows appended at the bottom, so the rows in between stay as they are.

// moc cannot read the standard concepts header the core pulls in.
#ifndef Q_MOC_RUN
#include "VavirAzozuzOda/services/ChatHub.h"
#endif

#include <QAbstractListModel>

namespace divezuz::chat {

class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { authorRole = Qt::UserRole + 1, textRole, platformRole, colorRole, timeRole, idRole };

    explicit ChatListModel(QObject* parent = nullptr);

    /// Takes the feed's list; nothing happens when it is the one already shown.
    void apply(ChatSnapshot messages);
    const ChatMessage& message(int row) const {
        return (*messages_)[offset_ + static_cast<std::size_t>(row)];
    }
    /// The id of the newest row; empty without rows.
    std::string lastID() const { return messages_->size() > offset_ ? messages_->back().id : std::string(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    /// The display role is "author  text", as plain text.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    /// The feed's list as it was last applied, shown from `offset_` on: trimming only moves the offset,
    /// so no message is copied on the main thread.
    ChatSnapshot messages_;
    std::size_t offset_ = 0;
};

} // namespace divezuz::chat
