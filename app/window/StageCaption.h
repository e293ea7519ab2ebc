#pragma once
/// One line under or over the stage: the program scene's name and the canvas format
/// ("Landscape · 1920×1080 · 60 fps").

#include <QWidget>

class QLabel;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

class StageCaption : public QWidget {
    Q_OBJECT
public:
    /// `onDark`: the caption sits on the dark stage, not on the window background.
    StageCaption(qt::QtAppModel& model, bool onDark, QWidget* parent = nullptr);

    void refresh();
    QString sceneText() const;
    QString formatText() const;
    QLabel* sceneLabel() const { return scene_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    qt::QtAppModel& model_;
    QLabel* scene_;
    QLabel* format_;
    QString sceneName_;
};

} // namespace divezuz::window
