#pragma once
/// The small status-and-control panel of the status-area icon (and of the "Menu bar panel" window):
/// on-air state, program scene, each enabled destination, machine load, a scene picker, Go Live or
/// Stop All, and a way back to the main window. It keeps nothing: every figure is the model's.

#include <QWidget>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace divezuz::kit {
class LivePill;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::menubar {

class MenuBarPanel : public QWidget {
    Q_OBJECT
public:
    /// `openMain` brings the main window to the front.
    MenuBarPanel(qt::QtAppModel& model, std::function<void()> openMain, QWidget* parent = nullptr);

    void refresh();

    QLabel* offAir() const { return offAir_; }
    kit::LivePill* livePill() const { return live_; }
    QLabel* sceneName() const { return scene_; }
    QWidget* destinations() const { return destinations_; }
    QLabel* cpu() const { return cpu_; }
    QLabel* upload() const { return upload_; }
    QLabel* thermal() const { return thermal_; }
    QComboBox* scenePicker() const { return picker_; }
    QAbstractButton* goLive() const { return goLive_; }
    QAbstractButton* stopAll() const { return stopAll_; }
    QPushButton* openDivezuz() const { return open_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshDestinations();

    qt::QtAppModel& model_;
    QLabel* offAir_ = nullptr;
    kit::LivePill* live_ = nullptr;
    QLabel* scene_ = nullptr;
    QWidget* destinations_ = nullptr;
    QVBoxLayout* destinationRows_ = nullptr;
    QLabel* cpu_ = nullptr;
    QLabel* upload_ = nullptr;
    QLabel* thermal_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    QComboBox* picker_ = nullptr;
    QAbstractButton* goLive_ = nullptr;
    QAbstractButton* stopAll_ = nullptr;
    QPushButton* open_ = nullptr;
};

} // namespace divezuz::menubar
