#pragma once
/// The scene rows as a list model, kept in step with the collection by id; drops hand the moved
/// offsets to the model's scene reordering, and an edited name goes to its rename.

#include "app/sidebar/SceneListRules.h"

#include <QAbstractListModel>

#include <functional>
#include <set>

namespace divezuz::sidebar {

class SceneListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::set<std::size_t>& offsets, std::size_t destination)> move;
        std::function<void(const Uuid& scene, const std::string& name)> rename;
    };
    explicit SceneListModel(Actions actions, QObject* parent = nullptr);

    void setRows(std::vector<SceneRow> rows);
    const std::vector<SceneRow>& rows() const { return rows_; }
    const SceneRow* row(const QModelIndex& index) const;
    QModelIndex indexOf(const Uuid& scene) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    /// Carries the move out through the model and answers false: the rows follow from the new
    /// collection, so the view must not remove anything itself.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    Actions actions_;
    std::vector<SceneRow> rows_;
};

/// The dragged rows' offsets, as the list models write them into a drag.
std::set<std::size_t> draggedOffsets(const QMimeData* data, const QString& type);
QMimeData* offsetsMime(const QString& type, const std::set<std::size_t>& offsets);
/// A drop between top-level rows of `type`: hands the dragged offsets and the destination (`row`, or
/// the end at `rowCount` when it is negative) to `move`; false when it is not such a drop.
bool dropOffsets(const QMimeData* data, const QString& type, int row, const QModelIndex& parent,
                 std::size_t rowCount,
                 const std::function<void(const std::set<std::size_t>&, std::size_t)>& move);

} // namespace divezuz::sidebar
