#pragma once
/// Draws one chat message: the platform's mark, the author in their colour and the text wrapped beneath
/// as plain text, and the time at the trailing edge of the first line.

#include <QHash>
#include <QStyledItemDelegate>

class QTextLayout;

namespace divezuz::chat {

class ChatRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int markSize = 14;
    static constexpr int gap = 6;
    /// The list's spacing around each row, and the row's own inset on both sides: 10 from the edges.
    static constexpr int spacing = 3;
    static constexpr int inset = 7;

    /// `view` (the list's viewport) gives the width rows wrap to.
    explicit ChatRowDelegate(QWidget* view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    /// The row laid out for `width`: text layout, time and the first line's baseline.
    void layOut(const QModelIndex& index, int width, QTextLayout& text, QString& time, qreal& height) const;
    int rowWidth() const;

    QWidget* view_;
    /// Heights by message id for one width: a message never changes, so its height is measured once.
    mutable QHash<QString, int> heights_;
    mutable int heightsWidth_ = -1;
};

} // namespace divezuz::chat
