/*
 * Presents the chat feed's list as rows and turns each new list into the smallest set of row
 * changes that views need. The shown rows are the current list from offset_ on; apply moves that
 * offset for trimmed rows, then switches to the new list and returns it to zero.
 */
#include "app/chat/ChatListModel.h"

#include "app/chat/ChatRules.h"

namespace divezuz::chat {

namespace {

QString chatQs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ChatListModel::ChatListModel(QObject* parent)
    : QAbstractListModel(parent), messages_(std::make_shared<const std::vector<ChatMessage>>()) {}

void ChatListModel::apply(ChatSnapshot next) {
    if (!next || next == messages_) return;
    // The comparison starts at offset_, so it sees exactly the rows that views know about.
    const ChatDelta delta = chatDelta(std::span<const ChatMessage>(*messages_).subspan(offset_), *next);
    if (delta.reset) {
        beginResetModel();
        messages_ = std::move(next);
        offset_ = 0;
        endResetModel();
        return;
    }
    if (delta.trimFront > 0) {
        beginRemoveRows({}, 0, static_cast<int>(delta.trimFront) - 1);
        // With five rows, a trim of two and one new message, offset_ becomes 2 and three rows
        // remain. The new list then holds four, appendFrom is 3, and row 3 alone is inserted.
        offset_ += delta.trimFront;
        endRemoveRows();
    }
    // The kept rows are the same messages in both lists, so switching lists keeps them valid.
    if (next->size() > delta.appendFrom) {
        beginInsertRows({}, static_cast<int>(delta.appendFrom), static_cast<int>(next->size()) - 1);
        // List and offset change together between the begin and end calls, so rowCount is right
        // when views ask again.
        messages_ = std::move(next);
        offset_ = 0;
        endInsertRows();
    } else {
        messages_ = std::move(next);
        offset_ = 0;
    }
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(messages_->size() - offset_);
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ChatMessage& m = message(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return chatQs(m.author) + QStringLiteral("  ") + chatQs(m.text);
    case authorRole:
        return chatQs(m.author);
    case textRole:
        return chatQs(m.text);
    case platformRole:
        return static_cast<int>(m.platform);
    case colorRole:
        if (auto rgb = authorColor(m.color)) return QVariant::fromValue(*rgb);
        return {};
    case timeRole:
        return m.timestamp.unixTime();
    case idRole:
        return chatQs(m.id);
    default:
        return {};
    }
}

} // namespace divezuz::chat
