#pragma once
/// Paints a layer row (kind symbol, name and status line, lock and filter badges, the eye) and gives
/// it the inline name field; says where the eye is, so the list can hand its clicks to the model.

#include <QStyledItemDelegate>

namespace divezuz::sidebar {

class LayerTreeModel;

class SourceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int eyeSize = 28;

    explicit SourceRowDelegate(const LayerTreeModel& rows, QObject* parent = nullptr);

    /// The eye's 28-point square at the end of a row.
    static QRect eyeRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    const LayerTreeModel& rows_;
};

} // namespace divezuz::sidebar
