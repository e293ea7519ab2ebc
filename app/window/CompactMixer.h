#pragma once
/// A short mixer for the main window: a header with "Advanced", then the master row and one row per
/// audio source in a scroll area sized for a number of rows (or all the height offered).

#include "app/window/ViewSlots.h"

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace divezuz::kit {
class RowActionButton;
}

namespace divezuz::window {

/// Height of one mixer row; the layouts size their panels with it.
constexpr double mixerRowHeight = 44;

/// The scroll area's fixed height for n sources and a row limit: 44 × k + xs × (k − 1) with
/// k = min(n + 1, maxRows); none while filling.
double mixerScrollHeight(int sources, int maxRows, double xs);
/// Whether the scroll area's indicators show: only when some rows are out of view.
bool mixerShowsIndicators(int sources, int maxRows, bool fill);

class CompactMixer : public QWidget {
    Q_OBJECT
public:
    CompactMixer(const SlotContext& context, const ViewSlots& viewSlots, int maxRows, bool fill,
                 QWidget* parent = nullptr);

    void setRows(int maxRows, bool fill);
    void refresh();

    kit::RowActionButton* advancedButton() const { return advanced_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* emptyText() const { return empty_; }
    /// Rows now shown: master first, then one per source.
    const std::vector<QWidget*>& rows() const { return rows_; }

private:
    void rebuild(const std::vector<SourceDescriptor>& sources, const std::vector<bool>& active);
    void size(int sources);

    SlotContext context_;
    const ViewSlots& slots_;
    int maxRows_;
    bool fill_;
    kit::RowActionButton* advanced_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    std::vector<QWidget*> rows_;
    std::vector<Uuid> shownSources_;
    std::vector<bool> shownActive_;
};

} // namespace divezuz::window
