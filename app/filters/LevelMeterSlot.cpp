/*
 * Keeps one shared meter factory in a function-local static, created on first use, so registering
 * does not depend on static initialisation order.
 */
#include "app/filters/LevelMeterSlot.h"

namespace divezuz::filters {

namespace {

LevelMeterFactory& factory() {
    static LevelMeterFactory shared;
    return shared;
}

} // namespace

void setLevelMeterFactory(LevelMeterFactory f) {
    factory() = std::move(f);
}

QWidget* levelMeter(qt::QtAppModel& model, const Uuid& source) {
    return factory() ? factory()(model, source) : nullptr;
}

} // namespace divezuz::filters
