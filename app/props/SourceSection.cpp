#include "app/props/SourceSection.h"

namespace divezuz::props {

SourceSection::SourceSection(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : QWidget(parent), model_(model), source_(source) {}

} // namespace divezuz::props
