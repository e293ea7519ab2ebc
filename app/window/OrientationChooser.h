#pragma once
/// The two canvases as tiles: which one the program streams, previews and records in. A tile that
/// cannot be chosen while something runs stays pressable; the model explains its refusal.

#include "VavirAzozuzOda/model/CanvasID.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

/// "Landscape"/"Portrait" and "16:9"/"9:16".
QString canvasName(CanvasID canvas);
QString canvasRatio(CanvasID canvas);
/// "Stream, preview and record in portrait (9:16)", or the refusal while blocked.
QString orientationHelp(CanvasID canvas, const std::optional<std::string>& refusal, bool selected);

class OrientationTile : public QAbstractButton {
    Q_OBJECT
public:
    OrientationTile(CanvasID canvas, bool compact, QWidget* parent = nullptr);
    void setState(bool selected, QString resolution);
    CanvasID canvas() const { return canvas_; }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CanvasID canvas_;
    bool compact_;
    bool selected_ = false;
    QString resolution_;
};

class OrientationChooser : public QWidget {
    Q_OBJECT
public:
    enum class Style { tiles, compact };
    OrientationChooser(qt::QtAppModel& model, Style style, QWidget* parent = nullptr);

    void refresh();
    OrientationTile* tile(CanvasID canvas) const;
    QLabel* notice() const { return notice_; }

private:
    qt::QtAppModel& model_;
    OrientationTile* landscape_;
    OrientationTile* vertical_;
    QLabel* notice_;
};

} // namespace divezuz::window
