#pragma once
/// The left pane both filter sheets share: one row per filter (switch, symbol, name or rename field,
/// context menu), drag reordering, an empty state, and a bar with the add menu and the remove button.
/// It keeps the selection and the rename in progress; everything else it reports to its sheet.

#include <QString>
#include <QWidget>

// After the Qt headers: moc cannot read the standard headers this one starts with.
#include "platform/foundation/Uuid.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QListWidget;
class QMenu;
class QToolButton;

namespace divezuz::kit {
class EmptyStateView;
}

namespace divezuz::filters {

/// What one row shows.
struct FilterRowData {
    Uuid id;
    QString name;
    QString symbol;
    bool enabled = true;
    friend bool operator==(const FilterRowData&, const FilterRowData&) = default;
};

struct FilterListActions {
    std::function<void(const Uuid&, bool on)> toggle;
    std::function<void(const Uuid&, const QString& text)> rename;
    std::function<void(const Uuid&)> duplicate;
    std::function<void(const Uuid&)> remove;
    std::function<void(const std::set<std::size_t>& offsets, std::size_t to)> move;
    /// The user picked a row (or the selection changed by an action).
    std::function<void()> selectionChanged;
};

class FilterListPane : public QWidget {
    Q_OBJECT
public:
    /// `addMenu` is the sheet's menu, shown by the "Add Filter" button.
    FilterListPane(FilterListActions actions, QMenu* addMenu, QString emptySymbol, QString emptyTitle,
                   QString emptyMessage, QWidget* parent = nullptr);

    /// Rows as the document holds them now; the selection and rename follow ids.
    void setRows(std::vector<FilterRowData> rows);
    const std::optional<Uuid>& selected() const { return selected_; }
    void select(std::optional<Uuid> id);
    void beginRename(const Uuid& id);
    const std::optional<Uuid>& renaming() const { return renaming_; }

    QListWidget* list() const { return list_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    kit::EmptyStateView* emptyState() const { return empty_; }
    /// The row widget of a filter, for tests and screenshots.
    QWidget* rowWidget(const Uuid& id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void showMenu(const Uuid& id, const QPoint& global);
    QWidget* makeRow(const FilterRowData& row);

    FilterListActions actions_;
    QListWidget* list_;
    QToolButton* add_;
    QToolButton* remove_;
    kit::EmptyStateView* empty_;
    std::vector<FilterRowData> rows_;
    std::optional<Uuid> selected_;
    std::optional<Uuid> renaming_;
    QString renameText_;
    bool rebuilding_ = false;
};

} // namespace divezuz::filters
