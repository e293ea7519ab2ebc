#pragma once
/// The strip under the studio panes: the take button, the current transition's picker and the quick
/// transitions, as buttons while they fit the bar's width and as one menu when they do not.

#include "app/studio/StudioRules.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::studio {

class TransitionPicker;

class TransitionBar : public QWidget {
    Q_OBJECT
public:
    TransitionBar(qt::QtAppModel& model, BarKeys keys, QWidget* parent = nullptr);

    void refresh();
    bool isCompact() const { return compact_; }
    QAbstractButton* takeButton() const { return take_; }
    TransitionPicker* picker() const { return picker_; }
    const std::vector<QAbstractButton*>& quickButtons() const { return quickButtons_; }
    QAbstractButton* addButton() const { return add_; }
    QToolButton* quickMenuButton() const { return quickMenu_; }

    /// Appends the current transition to the quick list as one undo step.
    void addCurrentTransitionAsQuick();
    void removeQuickTransition(const Uuid& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildQuick();
    void chooseForm();
    /// Stores a changed quick list under `label`, as one undo step.
    void storeTransitions(const TransitionSettings& transitions, const char* label);

    qt::QtAppModel& model_;
    BarKeys keys_;
    QAbstractButton* take_;
    TransitionPicker* picker_;
    QWidget* wide_;
    QLabel* quickCaption_;
    QWidget* quickRow_;
    std::vector<QAbstractButton*> quickButtons_;
    QAbstractButton* add_;
    QToolButton* quickMenu_;
    bool compact_ = false;
    std::vector<TransitionSpec> shownQuick_;
};

} // namespace divezuz::studio
