#include "app/live/GoLiveButton.h"

#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/GoLiveChecklist.h"
#include "app/live/LiveRules.h"
#include "app/live/Popover.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QVBoxLayout>

namespace divezuz::live {

using kit::ThemeColor;

GoLiveInput goLiveInput(const AppModel& model) {
    GoLiveInput input;
    input.live = model.isLive();
    input.fakeLive = model.debugFakeLive();
    input.eligible = eligibleCount(model.destinations(), model.settings().orientation);
    input.recordingEnabled = model.settings().recordingEnabled;
    input.updateOk = model.updateStatus().kind == UpdateStatus::Kind::ok;
    input.orientation = model.settings().orientation;
    return input;
}

GoLiveButton::GoLiveButton(qt::QtAppModel& model, bool wide, std::function<void()> road, QWidget* parent)
    : QWidget(parent), model_(model), road_(std::move(road)) {
    setObjectName(QStringLiteral("goLiveButton"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    go_ = new kit::PrimaryButton(QString(), ThemeColor::accentFill, ThemeColor::onAccent, wide, this);
    stop_ = new kit::OutlineButton(QStringLiteral("End Stream"), ThemeColor::live, wide, this);
    go_->setSymbol(QStringLiteral("dot.radiowaves.left.and.right"));
    stop_->setSymbol(QStringLiteral("stop.fill"));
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
    GoLiveLook look = goLiveLook(goLiveInput(model_.model()));
    const bool switched = refreshedOnce_ && look.stopMode != stopMode_;
    refreshedOnce_ = true;
    stopMode_ = look.stopMode;
    go_->setVisible(!stopMode_);
    stop_->setVisible(stopMode_);
    if (switched) fadeIn(*button());
    stopKeys_->setEnabled(stopMode_);
    kit::KitButton* shown = button();
    shown->setText(QString::fromStdString(look.label));
    shown->setToolTip(QString::fromStdString(look.tooltip));
    shown->setAccessibleName(shown->text());
    shown->setEnabled(look.enabled);
    shown->updateGeometry();
    if (stopMode_) {
        hideChecklist();
    }
}

// Going live and ending are two different buttons; the one that takes the other's place fades in
// quickly, so the change reads as one control turning over rather than a jump.
void GoLiveButton::fadeIn(QWidget& shown) {
    if (kit::Theme::reduceMotion()) return;
    auto* effect = new QGraphicsOpacityEffect(&shown);
    effect->setOpacity(0);
    shown.setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    switching_ = true;
    connect(animation, &QPropertyAnimation::finished, this, [this, target = QPointer<QWidget>(&shown)] {
        switching_ = false;
        // Without the effect the button paints directly again, as it does at rest.
        if (target) target->setGraphicsEffect(nullptr);
    });
    animation->start();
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
    if (isActionEnabled() && road_) {
        road_();
    }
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
            emit checklistClosed();
        }
    });
    popover_->present();
    model_.model().screenViewed(TelemetryScreen::goLiveChecklist);
}

void GoLiveButton::hideChecklist() {
    if (popover_) {
        popover_->hide();
    }
}

} // namespace divezuz::live
