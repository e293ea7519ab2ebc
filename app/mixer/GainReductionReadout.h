#pragma once
/// The master limiter's gain reduction as a short figure, painted in a fixed box so that the meters'
/// refresh never asks for a new layout.

#include <QWidget>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::mixer {

class GainReductionReadout : public QWidget {
    Q_OBJECT
public:
    explicit GainReductionReadout(qt::QtAppModel& model, QWidget* parent = nullptr);

    /// What the readout shows now.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    qt::QtAppModel& model_;
    QString shown_;
    bool reducing_ = false;
};

} // namespace divezuz::mixer
