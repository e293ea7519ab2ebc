/*
 * Keeps the flat list of scene rows for a view, and holds the drag helpers that the layer tree
 * uses as well. setRows applies the steps from rowSteps one by one between Qt's begin and end
 * calls, then refreshes rows whose content differs. A drag travels as row offsets in text:
 * offsetsMime writes them, and dropOffsets reads them back through draggedOffsets and calls the
 * move action. Renames and moves leave rows_ alone until setRows is called with the outcome.
 */
#include "app/sidebar/SceneListModel.h"

#include "app/live/QtText.h"
#include "app/sidebar/RowSteps.h"

#include <QMimeData>

namespace divezuz::sidebar {

namespace {

const QString sceneMime = QStringLiteral("application/x-divezuz-scene-offsets");

} // namespace

std::set<std::size_t> draggedOffsets(const QMimeData* data, const QString& type) {
    std::set<std::size_t> offsets;
    // Missing data or another type gives an empty set, which dropOffsets takes as no drop.
    if (!data || !data->hasFormat(type)) return offsets;
    for (const QByteArray& part : data->data(type).split(',')) {
        bool ok = false;
        qulonglong value = part.toULongLong(&ok);
        // Parts that are not numbers are skipped. An empty payload splits into one empty part,
        // which fails to parse and so yields no offsets.
        if (ok) offsets.insert(static_cast<std::size_t>(value));
    }
    return offsets;
}

QMimeData* offsetsMime(const QString& type, const std::set<std::size_t>& offsets) {
    QByteArrayList parts;
    // The set is sorted and free of duplicates, so rows picked as 4, 1 are written "1,4".
    for (std::size_t offset : offsets)
        parts << QByteArray::number(static_cast<qulonglong>(offset));
    auto* mime = new QMimeData;
    mime->setData(type, parts.join(','));
    return mime;
}

bool dropOffsets(const QMimeData* data, const QString& type, int row, const QModelIndex& parent,
                 std::size_t rowCount,
                 const std::function<void(const std::set<std::size_t>&, std::size_t)>& move) {
    if (parent.isValid() || !move) return false;
    std::set<std::size_t> offsets = draggedOffsets(data, type);
    if (offsets.empty()) return false;
    // The destination is a gap counted before anything moves. Dragging row 0 of four to between
    // the last two rows calls move({0}, 3), and a drop with row -1 calls move({0}, 4); `move` has
    // to allow for the rows taken out above the gap.
    move(offsets, row < 0 ? rowCount : static_cast<std::size_t>(row));
    return true;
}

SceneListModel::SceneListModel(Actions actions, QObject* parent)
    : QAbstractListModel(parent), actions_(std::move(actions)) {}

// Ids must be unique within `rows`, as the steps identify rows by id alone.
void SceneListModel::setRows(std::vector<SceneRow> rows) {
    std::vector<Uuid> before;
    std::vector<Uuid> after;
    for (const SceneRow& row : rows_)
        before.push_back(row.id);
    for (const SceneRow& row : rows)
        after.push_back(row.id);
    for (const RowStep& step : rowSteps(before, after)) {
        int from = static_cast<int>(step.from);
        int to = static_cast<int>(step.to);
        switch (step.kind) {
        case RowStep::Kind::remove:
            beginRemoveRows({}, from, from);
            rows_.erase(rows_.begin() + from);
            endRemoveRows();
            break;
        case RowStep::Kind::move: {
            // A step's `to` lies before its `from`, so it serves as Qt's destination row without
            // adjustment.
            beginMoveRows({}, from, from, {}, to);
            SceneRow moved = std::move(rows_[step.from]);
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + to, std::move(moved));
            endMoveRows();
            break;
        }
        case RowStep::Kind::insert:
            beginInsertRows({}, to, to);
            // Copied rather than moved, because the loop below still compares every entry of
            // `rows` with rows_.
            rows_.insert(rows_.begin() + to, rows[step.to]);
            endInsertRows();
            break;
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!(rows_[i] == rows[i])) {
            rows_[i] = std::move(rows[i]);
            QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
    }
}

// The pointer leads into rows_, so it holds only until the next setRows.
const SceneRow* SceneListModel::row(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(index.row())];
}

QModelIndex SceneListModel::indexOf(const Uuid& scene) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == scene) return index(static_cast<int>(i));
    }
    return {};
}

int SceneListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a scene row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SceneListModel::data(const QModelIndex& index, int role) const {
    const SceneRow* r = row(index);
    if (!r) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return live::qs(r->name);
    case Qt::AccessibleTextRole:
        return live::qs(sceneAccessibleName(*r));
    default:
        return {};
    }
}

bool SceneListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const SceneRow* r = row(index);
    if (!r || role != Qt::EditRole || !actions_.rename) return false;
    // The model trims the name and keeps the old one when nothing is left.
    actions_.rename(r->id, value.toString().toStdString());
    return true;
}

Qt::ItemFlags SceneListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
}

QStringList SceneListModel::mimeTypes() const {
    return {sceneMime};
}

QMimeData* SceneListModel::mimeData(const QModelIndexList& indexes) const {
    std::set<std::size_t> offsets;
    for (const QModelIndex& index : indexes) {
        // row() filters out invalid and out-of-range indexes before their numbers enter the drag.
        if (row(index)) offsets.insert(static_cast<std::size_t>(index.row()));
    }
    return offsetsMime(sceneMime, offsets);
}

bool SceneListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex& parent) const {
    return !parent.isValid() && data && data->hasFormat(sceneMime);
}

bool SceneListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                  const QModelIndex& parent) {
    // The helper's result is not needed, as the view gets false whether or not a move was made.
    dropOffsets(data, sceneMime, row, parent, rows_.size(), actions_.move);
    return false;
}

} // namespace divezuz::sidebar
