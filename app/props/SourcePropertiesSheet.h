#pragma once
/// The sheet in which one source's name and kind settings are edited: every change applies at once as
/// an undoable edit, so closing it only dismisses it. It follows the document, also when an undo
/// removes the source or a redo brings it back.

#include "VavirAzozuzOda/model/SourceKind.h"
#include "platform/foundation/Uuid.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::props {

class SourceSection;

class SourcePropertiesSheet : public QDialog {
    Q_OBJECT
public:
    SourcePropertiesSheet(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);

    /// Shows the document as it is now.
    void refresh();

    static constexpr int sheetWidth = 520;
    /// The scroll area's height for content of `height` points.
    static int scrollHeight(int contentHeight);

    QScrollArea* scrollArea() const { return scroll_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* kindLabel() const { return kind_; }
    SourceSection* section() const { return section_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// What decides the body's widgets: no source, or its kind.
    using Shape = std::optional<SourceKind>;
    void rebuild(Shape shape);
    void fitScrollArea();

    qt::QtAppModel& model_;
    Uuid source_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* kind_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QLineEdit* name_ = nullptr;
    SourceSection* section_ = nullptr;
    std::optional<Shape> shape_;
};

} // namespace divezuz::props
