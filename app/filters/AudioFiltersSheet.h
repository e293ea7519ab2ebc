#pragma once
/// The sheet in which one source's audio filter chain is built, reordered, switched, named and tuned
/// while it plays: every change is one undoable edit that the mixer runs at once.

#include "app/filters/FilterEdits.h"
#include "app/filters/FilterSheetFrame.h"

#include "VavirAzozuzOda/model/AudioFilterSpec.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QComboBox;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace divezuz::filters {

class AudioParamRow;
class FilterReductionMeter;
class PluginFilterEditor;

class AudioFiltersSheet : public FilterSheetFrame {
    Q_OBJECT
public:
    /// `levelMeter` (may be null) is the source's level meter for the header; the sheet owns it.
    AudioFiltersSheet(qt::QtAppModel& model, Uuid source, QWidget* levelMeter, QWidget* parent = nullptr);
    ~AudioFiltersSheet() override;

    /// The source's chain as the document holds it now.
    std::vector<AudioFilterSpec> filters() const;

    void addFilter(AudioFilterSpec filter);
    void duplicate(const Uuid& filter);
    void remove(const Uuid& filter);
    void commitRename(const Uuid& filter, const QString& text);
    void moveFilters(const std::set<std::size_t>& offsets, std::size_t to);
    void setEnabled(const Uuid& filter, bool on);
    void setParameter(const AudioParamSpec& param, const Uuid& filter, double value, bool final);
    void setSidechain(const Uuid& filter, std::optional<Uuid> sidechain);

    QMenu* addMenu() const { return addMenu_; }
    /// The plug-in submenu as it reads now.
    QMenu* pluginMenu() const { return pluginMenu_; }
    AudioParamRow* parameterRow(std::string_view key) const;
    FilterReductionMeter* reductionMeter() const { return reduction_; }
    PluginFilterEditor* pluginEditor() const { return pluginEditor_; }
    QComboBox* sidechainPicker() const { return sidechain_; }
    /// The editor pane shows "Select a filter".
    bool showsPlaceholder() const { return placeholder_; }

    void refresh();

private:
    FilterEdits<AudioFilterSpec> edits_;
    void rebuildEditor(const AudioFilterSpec* filter);
    void refreshEditor(const AudioFilterSpec& filter);
    void fillSidechains(const AudioFilterSpec& filter);
    void fillPluginMenu();

    QMenu* addMenu_;
    QMenu* pluginMenu_;
    QScrollArea* editorArea_;
    QWidget* editor_ = nullptr;
    std::optional<std::pair<Uuid, AudioFilterKind>> shape_;
    bool placeholder_ = true;
    std::vector<AudioParamRow*> rows_;
    FilterReductionMeter* reduction_ = nullptr;
    PluginFilterEditor* pluginEditor_ = nullptr;
    QComboBox* sidechain_ = nullptr;
};

} // namespace divezuz::filters
