#pragma once
/// Paints a scene row (marker, name, key hint) and gives it the inline name field.

#include <QStyledItemDelegate>

namespace divezuz::sidebar {

class SceneListModel;

class SceneRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SceneRowDelegate(const SceneListModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    const SceneListModel& rows_;
};

} // namespace divezuz::sidebar
