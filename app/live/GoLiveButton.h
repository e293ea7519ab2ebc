#pragma once
/// The one control that starts streaming to every eligible destination ("Go Live in Landscape") and,
/// while live, asks to stop them all ("End Stream"). Starting goes through the go-live checklist: a
/// blocking item opens the checklist panel instead.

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

namespace divezuz::live {

class GoLiveChecklist;
class Popover;

class GoLiveButton : public QWidget {
    Q_OBJECT
public:
    /// `confirmStop` raises the stop-all confirmation; the button never stops anything itself.
    GoLiveButton(qt::QtAppModel& model, bool wide, std::function<void()> confirmStop,
                 QWidget* parent = nullptr);

    /// A click: in stop mode the confirmation; otherwise the checklist when it blocks, else the start.
    /// Nothing while the button is disabled.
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

private:
    qt::QtAppModel& model_;
    std::function<void()> confirmStop_;
    bool stopMode_ = false;
    kit::PrimaryButton* go_;
    kit::OutlineButton* stop_;
    QShortcut* stopKeys_;
    Popover* popover_ = nullptr;
    GoLiveChecklist* checklist_ = nullptr;
};

} // namespace divezuz::live
