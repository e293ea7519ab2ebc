#pragma once
/// The selected layer's placement on the edited canvas in the layer inspector: position, size,
/// rotation, crop, bounds, opacity and corners as numbers, the layout commands, placements, and
/// visibility, lock and removal. It keeps no document state: each redraw reads the model again.
/// Its fields belong to one layer on one canvas; another layer or canvas gets new fields, and
/// text still being typed is committed to the layer it was typed for first.

#include "app/editor/EditorHooks.h"
#include "app/editor/TransformInspectorState.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class Chip;
class NumberField;
class SectionHeader;
} // namespace divezuz::kit

namespace divezuz::editor {

class TransformInspector : public QWidget {
    Q_OBJECT
public:
    TransformInspector(qt::QtAppModel& model, EditorHooks hooks = {}, QWidget* parent = nullptr);

    /// Null while nothing is shown.
    kit::NumberField* field(InspectorField field) const;
    /// The layer the fields belong to, if any.
    std::optional<Uuid> shownLayer() const;
    QWidget* content() const { return content_; }

    void refresh();

private:
    using Key = std::pair<Uuid, CanvasID>;
    void build(const TransformInspectorState& state);
    void show(const TransformInspectorState& state);
    /// Runs `fn` with the model and the state of the latest redraw.
    void act(const std::function<void(AppModel&, const TransformInspectorState&)>& fn);

    qt::QtAppModel& model_;
    EditorHooks hooks_;
    std::optional<Key> key_;
    bool committing_ = false;
    std::shared_ptr<const TransformInspectorState> state_;
    QWidget* content_ = nullptr;
    std::map<InspectorField, kit::NumberField*> fields_;
    QLabel* name_ = nullptr;
    kit::Chip* chip_ = nullptr;
    QLabel* orientation_ = nullptr;
    QToolButton* visibility_ = nullptr;
    QToolButton* lock_ = nullptr;
    kit::SectionHeader* section_ = nullptr;
    QComboBox* bounds_ = nullptr;
    QSlider* opacity_ = nullptr;
    QSlider* corners_ = nullptr;
    QPushButton* filters_ = nullptr;
};

} // namespace divezuz::editor
