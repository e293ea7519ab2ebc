#pragma once
/// One destination in the destination list: platform badge, name and either its set-up state (the
/// next step as a button, "Ready", "Off for …", the "Use" switch) or, while live, its output's pill,
/// rate line and actions.

#include "app/live/LiveRules.h"

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/output/OutputStats.h"

#include <QWidget>

class QHBoxLayout;

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;

namespace divezuz::kit {
class BrandIcon;
class RowActionButton;
class StatePill;
} // namespace divezuz::kit
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class ElidedLabel;
class FitLine;
class LiveLine;

class DestinationRow : public QWidget {
    Q_OBJECT
public:
    using Edit = std::function<void(const Destination&)>;

    DestinationRow(qt::QtAppModel& model, Destination destination, Edit edit, bool compact,
                   QWidget* parent = nullptr);

    /// The row's copy of its destination, taken again whenever the list is refreshed.
    void setDestination(Destination destination);
    const Destination& destination() const { return destination_; }
    void refresh();

    const RowStatus& status() const { return status_; }
    kit::RowActionButton* stepButton() const { return step_; }
    QCheckBox* useSwitch() const { return use_; }
    QToolButton* actionsButton() const { return actions_; }
    QMenu* actionsMenu() const { return actionsMenu_; }
    kit::StatePill* pill() const { return pill_; }
    LiveLine* liveLine() const { return liveLine_; }
    FitLine* fitLine() const { return fitLine_; }
    QLabel* keyNote() const { return keyNote_; }
    /// "Waiting for the keyring to be unlocked", under the name while the keyring's prompt is up.
    QLabel* waitNote() const { return waitNote_; }
    /// Why the destination is not on air, while it has failed or is trying again.
    QLabel* failureLine() const { return failure_; }
    /// The menu a right click opens.
    std::unique_ptr<QMenu> makeContextMenu();

    /// At least a row's height, and never less than the lines it shows.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintSymbols();
    void setEnabledFlag(bool enabled);
    std::optional<OutputStats> currentStats() const;
    void fillActionsMenu(const OutputState& state);

    qt::QtAppModel& model_;
    Destination destination_;
    Edit edit_;
    bool compact_;
    RowStatus status_;

    kit::BrandIcon* icon_;
    ElidedLabel* name_;
    kit::StatePill* pill_;
    QToolButton* actions_;
    QMenu* actionsMenu_;
    QWidget* off_;
    QLabel* offText_;
    QWidget* ready_;
    kit::RowActionButton* step_;
    /// Where the set-up button goes: at the end of the top line, or on a line of its own under the
    /// name when beside it the name could not show whole.
    void placeStep();
    QHBoxLayout* top_ = nullptr;
    QHBoxLayout* stepLine_ = nullptr;
    bool stepBelow_ = false;
    QCheckBox* use_;
    LiveLine* liveLine_;
    FitLine* fitLine_;
    /// "Not saved: …" while the keyring refused the key.
    QLabel* keyNote_;
    QLabel* waitNote_;
    QLabel* failure_;
};

} // namespace divezuz::live
