#include "app/live/GoLiveButton.h"

#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/GoLiveChecklist.h"
#include "app/live/LiveRules.h"
#include "app/live/Popover.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace divezuz::live {

using kit::ThemeColor;

GoLiveButton::GoLiveButton(qt::QtAppModel& model, bool wide, std::function<void()> confirmStop,
                           QWidget* parent)
    : QWidget(parent), model_(model), confirmStop_(std::move(confirmStop)) {
    setObjectName(QStringLiteral("goLiveButton"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    go_ = new kit::PrimaryButton(QString(), ThemeColor::accentFill, ThemeColor::onAccent, wide, this);
    stop_ = new kit::OutlineButton(QStringLiteral("End Stream"), ThemeColor::live, wide, this);
    box->addWidget(go_);
    box->addWidget(stop_);
    connect(go_, &QAbstractButton::clicked, this, &GoLiveButton::press);
    connect(stop_, &QAbstractButton::clicked, this, &GoLiveButton::press);
    // Ctrl+L belongs to the Stream menu (which takes this button's road); the stop keys are the button's.
    stopKeys_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period), this);
    stopKeys_->setContext(Qt::WindowShortcut);
    connect(stopKeys_, &QShortcut::activated, this, &GoLiveButton::press);
    connect(&model_, &qt::QtAppModel::changed, this, &GoLiveButton::refresh);
    refresh();
}

void GoLiveButton::refresh() {
    AppModel& m = model_.model();
    GoLiveInput input;
    input.live = m.isLive();
    input.fakeLive = m.debugFakeLive();
    input.eligible = eligibleCount(m.destinations(), m.settings().orientation);
    input.recordingEnabled = m.settings().recordingEnabled;
    input.updateOk = m.updateStatus().kind == UpdateStatus::Kind::ok;
    input.orientation = m.settings().orientation;
    GoLiveLook look = goLiveLook(input);
    stopMode_ = look.stopMode;
    go_->setVisible(!stopMode_);
    stop_->setVisible(stopMode_);
    stopKeys_->setEnabled(stopMode_);
    kit::KitButton* shown = button();
    shown->setText(QString::fromStdString(look.label));
    shown->setToolTip(QString::fromStdString(look.tooltip));
    shown->setAccessibleName(shown->text());
    shown->setEnabled(look.enabled);
    shown->updateGeometry();
    if (stopMode_ && popover_) {
        popover_->hide();
    }
}

QString GoLiveButton::text() const {
    return button()->text();
}

QString GoLiveButton::toolTipText() const {
    return button()->toolTip();
}

bool GoLiveButton::isActionEnabled() const {
    return button()->isEnabled();
}

kit::KitButton* GoLiveButton::button() const {
    return stopMode_ ? static_cast<kit::KitButton*>(stop_) : go_;
}

void GoLiveButton::press() {
    refresh();
    if (!isActionEnabled()) {
        return;
    }
    if (stopMode_) {
        if (confirmStop_) {
            confirmStop_();
        }
        return;
    }
    AppModel& m = model_.model();
    if (checklistBlocks(m.goLiveChecklist())) {
        showChecklist();
        return;
    }
    m.startStreaming();
}

void GoLiveButton::showChecklist() {
    if (popover_) {
        return;
    }
    popover_ = new Popover(button(), Popover::Side::below);
    popover_->setObjectName(QStringLiteral("goLiveChecklistPopover"));
    checklist_ = new GoLiveChecklist(model_, [this] {
        if (popover_) {
            popover_->hide();
        }
    });
    popover_->setContent(checklist_);
    connect(popover_, &Popover::closed, this, [this] {
        if (popover_) {
            popover_->deleteLater();
            popover_ = nullptr;
            checklist_ = nullptr;
        }
    });
    popover_->present();
}

} // namespace divezuz::live
