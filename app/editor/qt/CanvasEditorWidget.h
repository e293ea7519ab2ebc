#pragma once
/// The canvas editor on screen: a transparent child laid over a canvas preview that hands the mouse
/// and keyboard to its controller and paints the controller's overlay with cosmetic pens. It knows
/// nothing of the preview beneath it, so any preview of its canvas can carry it.

#include "app/editor/CanvasEditorController.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::editor {

class CanvasEditorWidget : public QWidget {
    Q_OBJECT
public:
    /// The colours are the theme's when the editor is made; a later change of appearance keeps them.
    CanvasEditorWidget(qt::QtAppModel& model, CanvasID canvas, EditorHooks hooks = {},
                       QWidget* parent = nullptr);
    ~CanvasEditorWidget() override;

    CanvasEditorController& controller() { return controller_; }
    /// The readout plate's rectangle in view points; empty while hidden.
    QRectF readoutPlate() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateCursor(QPointF view);
    /// Where the view lay on screen at the press, to notice it moving under the held button.
    struct PressPlace {
        QPointF pointer;
        QPointF origin;
        QSize size;
    };
    PressPlace placeOf(QPointF pointer) const;

    CanvasEditorController controller_;
    QColor accent_;
    QColor plate_;
    QColor text_;
    QFont readoutFont_;
    std::optional<PressPlace> press_;
};

} // namespace divezuz::editor
