/*
 * Builds a row of Qt controls for the current transition and keeps it in step with the model.
 * Handlers only write a changed TransitionSpec to the model; the collection change that follows
 * calls refresh, which reads the spec back into the controls. The details popup is created on
 * demand and tracked by a QPointer, whose null state means closed. Its opening and closing go
 * through setDetailsShown.
 */
#include "app/studio/TransitionPicker.h"

#include "app/kit/Icons.h"
#include "app/kit/NumberField.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/studio/StudioRules.h"
#include "app/studio/TransitionDetails.h"
#include "app/window/ModelChanges.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace divezuz::studio {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

TransitionPicker::TransitionPicker(qt::QtAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));

    kind_ = new QToolButton(this);
    kind_->setObjectName(QStringLiteral("transitionKind"));
    kind_->setPopupMode(QToolButton::InstantPopup);
    kind_->setFixedWidth(96);
    kind_->setToolTip(QStringLiteral("Transition used for scene changes"));
    QFont kindFont = Theme::font(ThemeFont::label);
    kindFont.setWeight(QFont::Medium);
    kind_->setFont(kindFont);
    auto* menu = new QMenu(kind_);
    // Each item carries its kind twice: captured in the handler that applies it, and as integer
    // data by which refresh finds the item to check.
    for (TransitionKind kind : allTransitionKinds) {
        QAction* item = menu->addAction(QString::fromUtf8(displayName(kind).data()));
        item->setCheckable(true);
        item->setData(static_cast<int>(kind));
        connect(item, &QAction::triggered, this, [this, kind] {
            // selectKind gets the current spec as well as the new kind. The result goes to the
            // model before the popup opens, since the popup builds its controls from the model's
            // current transition.
            TransitionSpec chosen = selectKind(model_.model().collection().transitions.current, kind);
            model_.model().setTransition(chosen);
            if (opensDetails(chosen)) setDetailsShown(true);
        });
    }
    kind_->setMenu(menu);

    auto* tail = new QHBoxLayout;
    tail->setSpacing(static_cast<int>(Theme::space().xs));
    kit::NumberFieldSpec spec;
    spec.unit = QStringLiteral("ms");
    spec.step = 50;
    spec.range = kit::NumberFieldRules::Range{50, 5000};
    spec.fieldWidth = 46;
    spec.help = QStringLiteral("Transition duration in milliseconds");
    // The 0 lies outside the 50 to 5000 range and is only a start value; the refresh at the end of
    // the constructor puts in the real duration.
    duration_ = new kit::NumberField(
        spec, 0,
        [this](double value) {
            // Works on a copy of the whole spec, so the kind and its other settings survive an
            // edit of the duration.
            TransitionSpec copy = model_.model().collection().transitions.current;
            copy.durationMs = wholeMilliseconds(value);
            model_.model().setTransition(copy);
        },
        this);
    duration_->setObjectName(QStringLiteral("transitionDuration"));
    detailsButton_ = new QToolButton(this);
    detailsButton_->setObjectName(QStringLiteral("transitionDetailsButton"));
    detailsButton_->setAutoRaise(true);
    detailsButton_->setIcon(kit::Icons::pixmap(QStringLiteral("slider.horizontal.3"),
                                               Theme::color(ThemeColor::secondary), 16, devicePixelRatioF()));
    // Toggles: a non-null details_ means a popup exists, so the click closes it, otherwise it
    // opens one.
    connect(detailsButton_, &QToolButton::clicked, this, [this] { setDetailsShown(!details_); });
    tail->addWidget(duration_);
    tail->addWidget(detailsButton_);
    row->addWidget(kind_);
    row->addLayout(tail);

    window::onModelChange(model, this, ModelChange::collection, [this] { refresh(); });
    refresh();
}

void TransitionPicker::refresh() {
    const TransitionSpec& t = model_.model().collection().transitions.current;
    kind_->setText(QString::fromUtf8(displayName(t.kind).data()));
    // setChecked emits toggled but not triggered, so marking the current kind here doesn't run the
    // menu handlers and write to the model again.
    for (QAction* item : kind_->menu()->actions())
        item->setChecked(item->data().toInt() == static_cast<int>(t.kind));
    duration_->setVisible(showsDuration(t.kind));
    duration_->setValue(double(t.durationMs));
    detailsButton_->setVisible(showsDetailsButton(t.kind));
    QString title = QString::fromStdString(settingsTitle(t.kind));
    detailsButton_->setToolTip(title);
    detailsButton_->setAccessibleName(title);
    // Drops only a popup that is already hidden; one still on screen stays open even when the new
    // kind has no details button.
    if (details_ && !showsDetailsButton(t.kind) && !details_->isVisible()) setDetailsShown(false);
}

// Reached from the details button, a menu choice, the popup's closed signal and refresh, so both
// directions must tolerate being asked for a state that already holds.
void TransitionPicker::setDetailsShown(bool shown) {
    if (!shown) {
        // Forgotten at once, so the next click opens a fresh one; gone once its handlers returned.
        if (TransitionDetails* old = details_.data()) {
            // Cleared before hide, because a closed signal sent while hiding comes back into this
            // method; the nested call then finds null and does nothing.
            details_ = nullptr;
            old->hide();
            old->deleteLater();
        }
        return;
    }
    if (details_) return;
    // A hidden button can't serve as the place to hang the popup, so the kind button stands in for
    // it.
    details_ = new TransitionDetails(model_, detailsButton_->isVisible() ? detailsButton_ : kind_);
    details_->setAttribute(Qt::WA_DeleteOnClose);
    connect(details_, &TransitionDetails::closed, this, [this] { setDetailsShown(false); });
    details_->present();
}

} // namespace divezuz::studio
