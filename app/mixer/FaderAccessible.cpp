/*
 * Translates Qt's accessibility calls into calls on a FaderControl. Reads come from the fader's
 * level and range, while actions and set values go through its report(), so the owner hears them
 * just as it hears a drag or a key. The fader's constructor calls install().
 */
#include "app/mixer/FaderAccessible.h"

#include "app/mixer/FaderControl.h"
#include "app/mixer/FaderRules.h"

#include <algorithm>
#include <cmath>

namespace divezuz::mixer {

namespace {

QAccessibleInterface* faderFactory(const QString& className, QObject* object) {
    // The name must be the fully qualified one that the fader's meta-object reports, so renaming
    // or moving the class means changing it here.
    if (className == QLatin1String("divezuz::mixer::FaderControl") && object && object->isWidgetType())
        return new FaderAccessible(static_cast<FaderControl*>(object));
    return nullptr;
}

} // namespace

FaderAccessible::FaderAccessible(FaderControl* fader) : QAccessibleWidget(fader, QAccessible::Slider) {}

void FaderAccessible::install() {
    // The static initialiser runs once, however many faders are built.
    static const bool installed = [] {
        QAccessible::installFactory(faderFactory);
        return true;
    }();
    (void)installed;
}

FaderControl* FaderAccessible::fader() const {
    return static_cast<FaderControl*>(widget());
}

void* FaderAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast adjusts the pointer to the second base class, which a plain conversion of this to
    // void* would not do.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString FaderAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) return QStringLiteral("Volume");
    if (t == QAccessible::Value) return QString::fromStdString(faderAccessibleValue(fader()->level()));
    return QAccessibleWidget::text(t);
}

QStringList FaderAccessible::actionNames() const {
    return {increaseAction(), decreaseAction()};
}

void FaderAccessible::doAction(const QString& action) {
    FaderControl* f = fader();
    // From silence the first increase gives −59, since steppedLevel() starts at −60 then.
    if (action == increaseAction()) f->report(steppedLevel(f->level(), 1, f->maxDB()));
    if (action == decreaseAction()) f->report(steppedLevel(f->level(), -1, f->maxDB()));
}

QVariant FaderAccessible::currentValue() const {
    double db = fader()->level();
    return std::isfinite(db) ? db : faderSilenceDB;
}

void FaderAccessible::setCurrentValue(const QVariant& value) {
    bool ok = false;
    double db = value.toDouble(&ok);
    // NaN would pass through the clamp below, while an infinity ends up at one of its limits.
    if (!ok || std::isnan(db)) return;
    FaderControl* f = fader();
    f->report(std::clamp(db, faderSilenceDB, f->maxDB()));
}

QVariant FaderAccessible::maximumValue() const {
    return fader()->maxDB();
}

QVariant FaderAccessible::minimumValue() const {
    return faderSilenceDB;
}

QVariant FaderAccessible::minimumStepSize() const {
    return 1.0;
}

} // namespace divezuz::mixer
