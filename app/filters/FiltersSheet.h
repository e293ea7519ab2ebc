#pragma once
/// The sheet in which one source's video filter chain is built, reordered, switched, named, reset
/// and tuned over a live preview of the filtered source: every change is one undoable edit.

#include "app/filters/FilterEdits.h"
#include "app/filters/FilterSheetFrame.h"

#include "VavirAzozuzOda/model/FilterSpec.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMenu;
class QScrollArea;
class QTimer;

namespace divezuz::preview {
class PreviewHub;
}
namespace divezuz::window {
class PreviewView;
}

namespace divezuz::filters {

class VideoFilterEditor;

class FiltersSheet : public FilterSheetFrame {
    Q_OBJECT
public:
    /// `forcePreview`: the preview counts as seen even when the window is covered.
    FiltersSheet(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, Uuid source,
                 bool forcePreview = false, QWidget* parent = nullptr);
    ~FiltersSheet() override;

    std::vector<FilterSpec> filters() const;

    void addFilter(FilterKind kind);
    void duplicate(const Uuid& filter);
    void remove(const Uuid& filter);
    void commitRename(const Uuid& filter, const QString& text);
    void moveFilters(const std::set<std::size_t>& offsets, std::size_t to);
    void setEnabled(const Uuid& filter, bool on);
    void resetToDefaults(const Uuid& filter);
    /// Asks for the filter's LUT (or, with `mask`, its mask image) and stores the choice.
    void chooseFilterFile(const Uuid& filter, bool mask);
    void updateFilter(const Uuid& id, std::string label, std::optional<std::string> key,
                      const std::function<void(FilterSpec&)>& change);

    QMenu* addMenu() const { return addMenu_; }
    VideoFilterEditor* editor() const { return editor_; }
    window::PreviewView* preview() const { return preview_; }
    QWidget* previewArea() const { return previewArea_; }
    /// The footer's count, empty while no filter is enabled.
    QString countText() const;
    bool showsPlaceholder() const { return editor_ == nullptr; }

    void refresh();

private:
    FilterEdits<FilterSpec> edits_;

    std::shared_ptr<preview::PreviewHub> hub_;
    QMenu* addMenu_;
    QWidget* previewArea_;
    window::PreviewView* preview_;
    QScrollArea* editorArea_;
    VideoFilterEditor* editor_ = nullptr;
    std::optional<std::pair<Uuid, FilterKind>> shape_;
    bool built_ = false;
    QLabel* count_;
    QTimer* fileWatch_;
};

} // namespace divezuz::filters
