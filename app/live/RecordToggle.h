#pragma once
/// One row that ties recording to going live ("Record when live") and starts or finishes a recording
/// on its own ("Record now", "Stop recording").

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class RecordToggle : public QWidget {
    Q_OBJECT
public:
    explicit RecordToggle(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();
    QCheckBox* whenLive() const { return whenLive_; }
    QPushButton* recordButton() const { return record_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();

    qt::QtAppModel& model_;
    QCheckBox* whenLive_;
    QPushButton* record_;
};

} // namespace divezuz::live
