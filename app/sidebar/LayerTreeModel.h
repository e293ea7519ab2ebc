#pragma once
/// The layer rows of the edited scene as a tree model (a group's layers beneath it), kept in step by
/// id; drops of top-level rows hand their offsets to the model's layer reordering, and an edited name
/// goes to the source's rename.

#include "app/sidebar/SourceRowRules.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <set>

namespace divezuz::sidebar {

/// A top-level row with the rows of a group's layers.
struct LayerEntry {
    SourceRowLook look;
    std::vector<SourceRowLook> children;
};

class LayerTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::set<std::size_t>& offsets, std::size_t destination)> move;
        std::function<void(const Uuid& source, const std::string& name)> rename;
    };
    explicit LayerTreeModel(Actions actions, QObject* parent = nullptr);
    ~LayerTreeModel() override;

    void setRows(const std::vector<LayerEntry>& rows);
    const SourceRowLook* look(const QModelIndex& index) const;
    QModelIndex indexOf(const Uuid& item) const;
    /// Every row's index, top-level rows followed by their children.
    QModelIndexList allIndexes() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    /// Carries the move out through the model and answers false, like the scene list.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    struct Node {
        SourceRowLook look;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    QModelIndex indexOf(const Node* node) const;
    int rowOf(const Node* node) const;
    void sync(Node& parent, const std::vector<const SourceRowLook*>& rows);

    Actions actions_;
    Node root_;
};

} // namespace divezuz::sidebar
