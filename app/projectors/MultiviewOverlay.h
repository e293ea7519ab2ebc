#pragma once
/// Drawn over a multiview projector's picture: each cell outlined in the program or preview colour and
/// labelled at its bottom-left; a click on a scene cell selects that scene. The drawing is kept as a
/// pixmap, made again only when the model state it shows or the size changes, since the picture
/// underneath repaints every frame.

#include "app/projectors/MultiviewLabels.h"

#include "VavirAzozuzOda/model/CanvasID.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::projectors {

class MultiviewOverlay : public QWidget {
    Q_OBJECT
public:
    MultiviewOverlay(qt::QtAppModel& model, CanvasID canvas, QWidget* parent = nullptr);

    const std::vector<MultiviewCellLabel>& labels() const { return labels_; }
    /// The cell's rectangle in this widget.
    QRectF cellRect(const MultiviewCellLabel& label) const;
    /// How many times the labels have been drawn into the pixmap.
    int drawCount() const { return drawCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void redraw();

    qt::QtAppModel& model_;
    CanvasID canvas_;
    std::vector<MultiviewCellLabel> labels_;
    bool programLive_ = false;
    QPixmap pixmap_;
    int drawCount_ = 0;
};

} // namespace divezuz::projectors
