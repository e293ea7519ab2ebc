/*
 * Keeps a two-level tree of layer rows for a view and turns edits and drops into callbacks. Row
 * data comes in through setRows, which compares ids with rowSteps and announces each step to the
 * view, so nodes that stay keep their address. An index carries its row and a pointer to the
 * parent node, and look, index, parent and rowCount all decode it that way. setData and
 * dropMimeData do not touch the tree themselves; they call the actions, and new names or a new
 * order show once setRows brings them.
 */
#include "app/sidebar/LayerTreeModel.h"

#include "app/live/QtText.h"
#include "app/sidebar/RowSteps.h"
#include "app/sidebar/SceneListModel.h"

#include <QMimeData>

namespace divezuz::sidebar {

namespace {

// Differs from the scene list's type, so canDropMimeData turns down a drag that comes from the
// other list.
const QString layerMime = QStringLiteral("application/x-divezuz-layer-offsets");

} // namespace

LayerTreeModel::LayerTreeModel(Actions actions, QObject* parent)
    : QAbstractItemModel(parent), actions_(std::move(actions)) {}

LayerTreeModel::~LayerTreeModel() = default;

// The top level is synced first, so that root_.children[i] stands for rows[i] when the second loop
// syncs its children. The collected pointers lead into `rows` and are used only during this call.
void LayerTreeModel::setRows(const std::vector<LayerEntry>& rows) {
    std::vector<const SourceRowLook*> top;
    for (const LayerEntry& entry : rows)
        top.push_back(&entry.look);
    sync(root_, top);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<const SourceRowLook*> children;
        for (const SourceRowLook& child : rows[i].children)
            children.push_back(&child);
        sync(*root_.children[i], children);
    }
}

void LayerTreeModel::sync(Node& parent, const std::vector<const SourceRowLook*>& rows) {
    // Steps below this parent do not shift its own row, so one index serves the whole sync.
    QModelIndex parentIndex = indexOf(&parent);
    std::vector<Uuid> before;
    std::vector<Uuid> after;
    for (const auto& child : parent.children)
        before.push_back(child->look.item);
    for (const SourceRowLook* row : rows)
        after.push_back(row->item);
    auto& list = parent.children;
    // Going from ids A, B, C to C, A, D gives remove 1, move 1 to 0, insert 2. Each position
    // counts in the list as the earlier steps left it, so the order must be kept.
    for (const RowStep& step : rowSteps(before, after)) {
        int from = static_cast<int>(step.from);
        int to = static_cast<int>(step.to);
        switch (step.kind) {
        case RowStep::Kind::remove:
            beginRemoveRows(parentIndex, from, from);
            list.erase(list.begin() + from);
            endRemoveRows();
            break;
        case RowStep::Kind::move: {
            // Qt counts the destination in rows before the move. Moves here go upwards, so that
            // number is also the final row and needs no + 1.
            beginMoveRows(parentIndex, from, from, parentIndex, to);
            std::unique_ptr<Node> moved = std::move(list[step.from]);
            list.erase(list.begin() + from);
            list.insert(list.begin() + to, std::move(moved));
            endMoveRows();
            break;
        }
        case RowStep::Kind::insert: {
            beginInsertRows(parentIndex, to, to);
            auto node = std::make_unique<Node>();
            // Look and parent are set before endInsertRows, because a view may ask for the row's
            // data as soon as it is announced, and indexOf follows the parent pointer.
            node->look = *rows[step.to];
            node->parent = &parent;
            list.insert(list.begin() + to, std::move(node));
            endInsertRows();
            break;
        }
        }
    }
    // By now position i holds the same item in both lists, so comparing looks finds the kept rows
    // whose content changed.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!(list[i]->look == *rows[i])) {
            list[i]->look = *rows[i];
            QModelIndex changed = index(static_cast<int>(i), 0, parentIndex);
            emit dataChanged(changed, changed);
        }
    }
}

// Searches the siblings, as a node stores no row number that a move would have to update. root_
// has no parent and must not be passed; indexOf filters it out.
int LayerTreeModel::rowOf(const Node* node) const {
    const Node* parent = node->parent;
    for (std::size_t i = 0; i < parent->children.size(); ++i) {
        if (parent->children[i].get() == node) return static_cast<int>(i);
    }
    return -1;
}

QModelIndex LayerTreeModel::indexOf(const Node* node) const {
    if (!node || node == &root_) return {};
    // The stored pointer is the parent, not the node itself: the third top-level row becomes row 2
    // with &root_, and parent() turns &root_ back into an invalid index.
    return createIndex(rowOf(node), 0, const_cast<Node*>(node->parent));
}

// The result points into a node on the heap, so it survives moves of the row but not its removal.
const SourceRowLook* LayerTreeModel::look(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const auto* parent = static_cast<const Node*>(index.internalPointer());
    if (!parent || index.row() < 0 || index.row() >= static_cast<int>(parent->children.size()))
        return nullptr;
    return &parent->children[static_cast<std::size_t>(index.row())]->look;
}

// Looks through each top-level row and then its children, giving the first match, or an invalid
// index for an unknown id.
QModelIndex LayerTreeModel::indexOf(const Uuid& item) const {
    for (const auto& top : root_.children) {
        if (top->look.item == item) return indexOf(top.get());
        for (const auto& child : top->children) {
            if (child->look.item == item) return indexOf(child.get());
        }
    }
    return {};
}

QModelIndexList LayerTreeModel::allIndexes() const {
    QModelIndexList all;
    for (const auto& top : root_.children) {
        all << indexOf(top.get());
        for (const auto& child : top->children)
            all << indexOf(child.get());
    }
    return all;
}

QModelIndex LayerTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const Node* node = &root_;
    if (parent.isValid()) {
        // A parent index holds its own parent's node, so its row has to be looked up there to
        // reach the node whose children are wanted.
        const auto* grand = static_cast<const Node*>(parent.internalPointer());
        if (!grand || parent.row() >= static_cast<int>(grand->children.size())) return {};
        node = grand->children[static_cast<std::size_t>(parent.row())].get();
    }
    if (row >= static_cast<int>(node->children.size())) return {};
    return createIndex(row, 0, const_cast<Node*>(node));
}

QModelIndex LayerTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOf(static_cast<const Node*>(child.internalPointer()));
}

int LayerTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(root_.children.size());
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0) return 0;
    const auto* grand = static_cast<const Node*>(parent.internalPointer());
    if (!grand || parent.row() >= static_cast<int>(grand->children.size())) return 0;
    return static_cast<int>(grand->children[static_cast<std::size_t>(parent.row())]->children.size());
}

int LayerTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant LayerTreeModel::data(const QModelIndex& index, int role) const {
    const SourceRowLook* l = look(index);
    if (!l) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return live::qs(l->name);
    case Qt::AccessibleTextRole:
        // A row named "Mic" with status "Muted" reads "Mic, Muted".
        return live::qs(l->status ? l->name + ", " + *l->status : l->name);
    case Qt::ToolTipRole:
        // A reason longer than the sidebar is wide is cut off in the row; the tip has all of it.
        if (l->status) return live::qs(*l->status);
        return {};
    default:
        return {};
    }
}

bool LayerTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const SourceRowLook* l = look(index);
    // flags offers editing on every row, so rows marked absent are turned down here.
    if (!l || l->absent || role != Qt::EditRole || !actions_.rename) return false;
    actions_.rename(l->sourceID, value.toString().toStdString());
    return true;
}

Qt::ItemFlags LayerTreeModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the area around the top-level rows. Rows lack the drop flag, so
    // nothing can be dropped onto one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    // Only the edited scene's own layers reorder from the list.
    if (!index.parent().isValid()) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList LayerTreeModel::mimeTypes() const {
    return {layerMime};
}

QMimeData* LayerTreeModel::mimeData(const QModelIndexList& indexes) const {
    std::set<std::size_t> offsets;
    for (const QModelIndex& index : indexes) {
        // A child's row counts within its group and would be mistaken for a top-level offset, so
        // only top-level rows go into the drag.
        if (index.isValid() && !index.parent().isValid())
            offsets.insert(static_cast<std::size_t>(index.row()));
    }
    return offsetsMime(layerMime, offsets);
}

bool LayerTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex& parent) const {
    return !parent.isValid() && data && data->hasFormat(layerMime);
}

bool LayerTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                  const QModelIndex& parent) {
    dropOffsets(data, layerMime, row, parent, root_.children.size(), actions_.move);
    return false;
}

} // namespace divezuz::sidebar
