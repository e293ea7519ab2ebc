#pragma once
/// The strip along the top of the main window while an update waits for the busy studio; empty (and no
/// height at all) for any other status.

#include <QWidget>

class QLabel;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::prompts {

class ForcedUpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit ForcedUpdateBanner(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();
    QLabel* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qt::QtAppModel& model_;
    QLabel* text_ = nullptr;
};

} // namespace divezuz::prompts
