#pragma once
/// The main window's list of streaming destinations: a header with the "N of M on" count and the Add
/// button (its popover offers the platforms), then one row per destination, or an empty-state card
/// with the platforms when there is none. It edits nothing itself: it calls the model and hands the
/// destination to edit to `edit`.

#include "app/live/DestinationRow.h"

#include "platform/foundation/Uuid.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace divezuz::kit {
class AddDestinationGrid;
class RowActionButton;
} // namespace divezuz::kit
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class Popover;

class DestinationList : public QWidget {
    Q_OBJECT
public:
    DestinationList(qt::QtAppModel& model, bool compact, DestinationRow::Edit edit,
                    QWidget* parent = nullptr);

    void refresh();

    /// Rows in the order shown.
    const std::vector<DestinationRow*>& rows() const { return rows_; }
    DestinationRow* row(const Uuid& id) const;
    QLabel* countLabel() const { return count_; }
    kit::RowActionButton* addButton() const { return add_; }
    /// The add-a-platform popover while it is open, else null.
    Popover* addPopover() const { return popover_; }
    QWidget* emptyCard() const { return empty_; }
    kit::AddDestinationGrid* emptyGrid() const { return emptyGrid_; }

    /// Opens the add-a-platform popover, as the Add button does.
    void showAdd();

protected:
    /// Rows switched on or off while the list was in view regroup when it is shown again.
    void showEvent(QShowEvent* event) override;

private:
    void pick(Platform platform);

    qt::QtAppModel& model_;
    bool compact_;
    DestinationRow::Edit edit_;
    QLabel* count_;
    kit::RowActionButton* add_;
    Popover* popover_ = nullptr;
    QScrollArea* scroll_;
    QWidget* empty_;
    kit::AddDestinationGrid* emptyGrid_;
    QLabel* emptyText_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    std::vector<DestinationRow*> rows_;
    /// The orientation the rows were last ordered for; another one regroups them.
    std::optional<CanvasID> orderedFor_;
    bool regroup_ = true;
};

} // namespace divezuz::live
