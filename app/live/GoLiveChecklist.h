#pragma once
/// The pre-flight panel the Go Live button shows when something blocks: every checklist item with its
/// level, the upload test and ingest probes, whether recording starts too, and a Go Live button that
/// starts whatever is ready.

#include "app/model/GoLiveChecklist.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace divezuz::kit {
class PrimaryButton;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class GoLiveChecklist : public QWidget {
    Q_OBJECT
public:
    /// `close` takes the panel off the screen.
    GoLiveChecklist(qt::QtAppModel& model, std::function<void()> close, QWidget* parent = nullptr);

    void refresh();
    /// Closes the panel, then starts streaming.
    void goLive();

    kit::PrimaryButton* goLiveButton() const { return goLive_; }
    QPushButton* speedTestButton() const { return speedTest_; }
    QPushButton* probeButton() const { return probe_; }
    QLabel* recordingLabel() const { return recording_; }
    /// The item titles as listed.
    QStringList itemTitles() const;
    /// The item details, in the same order.
    QStringList itemDetails() const;

private:
    void rebuildItems(const std::vector<ChecklistItem>& list);
    QStringList itemTexts(const QString& part) const;

    qt::QtAppModel& model_;
    std::function<void()> close_;
    QVBoxLayout* items_;
    QPushButton* speedTest_;
    QPushButton* probe_;
    QLabel* recording_;
    QWidget* recordingRow_;
    kit::PrimaryButton* goLive_;
    std::vector<ChecklistItem> shown_;
};

} // namespace divezuz::live
