#pragma once
/// The settings of the current transition's kind, in a popup hung at the trailing edge of the
/// details button: direction of a slide or swipe, pattern, softness and inversion of a luma wipe,
/// video and cut point of a stinger. Every control writes the whole transition through the model.

#include "VavirAzozuzOda/model/FileRef.h"

#include <QFrame>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QTimer;

namespace divezuz {
struct TransitionSpec;
}
namespace divezuz::kit {
class NumberField;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::studio {

class TransitionDetails : public QFrame {
    Q_OBJECT
public:
    TransitionDetails(qt::QtAppModel& model, QWidget* anchor);

    /// Places the popup at the anchor's trailing edge and shows it.
    void present();
    /// Rebuilds the controls from the current transition.
    void refresh();
    /// The stinger's length text; empty while no video is set or loaded.
    QString lengthText() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    /// Controls of another kind make the open popup taller: it grows upwards where the screen ends.
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    /// Puts the transition's values into the controls built for its kind, as an undo changes them.
    void showValues(const TransitionSpec& t);
    void chooseStingerVideo();
    void pollStingerLength();

    qt::QtAppModel& model_;
    QWidget* anchor_;
    QWidget* body_ = nullptr;
    QLabel* length_ = nullptr;
    // The controls of the kind built last; none of another kind.
    QButtonGroup* direction_ = nullptr;
    QComboBox* pattern_ = nullptr;
    QSlider* softness_ = nullptr;
    QLabel* softnessText_ = nullptr;
    QCheckBox* invert_ = nullptr;
    kit::NumberField* cut_ = nullptr;
    QTimer* lengthPoll_;
    int builtKind_ = -1;
    std::optional<FileRef> builtStinger_;
};

} // namespace divezuz::studio
