#pragma once
/// The one control that starts streaming to every eligible destination ("Go Live in Landscape") and,
/// while live, asks to stop them all ("End Stream"). A press takes the main view's go-live road; the
/// checklist panel hangs from the button while the main view asks for it.

#include "app/live/LiveRules.h"

#include <QWidget>

#include <functional>

class QShortcut;

namespace divezuz::kit {
class KitButton;
class OutlineButton;
class PrimaryButton;
} // namespace divezuz::kit
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz {
class AppModel;
}

namespace divezuz::live {

/// What the button's look follows, read from the model now.
GoLiveInput goLiveInput(const AppModel& model);

class GoLiveChecklist;
class Popover;

class GoLiveButton : public QWidget {
    Q_OBJECT
public:
    /// `road`: in stop mode it raises the stop-all confirmation, otherwise it opens the checklist when
    /// an item blocks, else starts. The button never starts or stops anything itself.
    GoLiveButton(qt::QtAppModel& model, bool wide, std::function<void()> road, QWidget* parent = nullptr);

    /// A click: the road, or nothing while the button is disabled.
    void press();
    void refresh();

    bool stopMode() const { return stopMode_; }
    QString text() const;
    QString toolTipText() const;
    bool isActionEnabled() const;
    /// The visible button.
    kit::KitButton* button() const;
    /// The checklist panel while it is open, else null.
    GoLiveChecklist* checklist() const { return checklist_; }
    Popover* checklistPopover() const { return popover_; }
    void showChecklist();
    void hideChecklist();
    /// True while the button that just replaced the other one fades in.
    bool isSwitching() const { return switching_; }

signals:
    /// The checklist panel closed, by its own Go Live, a click outside or Escape.
    void checklistClosed();

private:
    void fadeIn(QWidget& shown);

    qt::QtAppModel& model_;
    std::function<void()> road_;
    bool stopMode_ = false;
    bool refreshedOnce_ = false;
    bool switching_ = false;
    kit::PrimaryButton* go_;
    kit::OutlineButton* stop_;
    QShortcut* stopKeys_;
    Popover* popover_ = nullptr;
    GoLiveChecklist* checklist_ = nullptr;
};

} // namespace divezuz::live
