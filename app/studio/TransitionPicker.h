#pragma once
/// The current transition in one row: a menu of the kinds, the duration in milliseconds for kinds
/// that have one, and a button that opens the details of kinds with settings.

#include "app/studio/TransitionDetails.h"

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class NumberField;
}

namespace divezuz::studio {

class TransitionPicker : public QWidget {
    Q_OBJECT
public:
    TransitionPicker(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();
    QToolButton* kindButton() const { return kind_; }
    kit::NumberField* durationField() const { return duration_; }
    QToolButton* detailsButton() const { return detailsButton_; }
    /// The open details popup; null while closed.
    TransitionDetails* details() const { return details_; }
    void setDetailsShown(bool shown);

private:
    qt::QtAppModel& model_;
    QToolButton* kind_;
    kit::NumberField* duration_;
    QToolButton* detailsButton_;
    QPointer<TransitionDetails> details_;
};

} // namespace divezuz::studio
