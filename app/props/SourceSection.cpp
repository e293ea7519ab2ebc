/*
 * Base of the per-kind sections: holds the model and source id for subclasses and creates its
 * column layout on the first addSection(), so later ones stack in call order.
 */
#include "app/props/SourceSection.h"

#include "app/kit/Theme.h"

#include <QVBoxLayout>

namespace divezuz::props {

SourceSection::SourceSection(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : QWidget(parent), model_(model), source_(source) {}

void SourceSection::addSection(QWidget* section) {
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    if (!column) {
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(int(kit::Theme::space().l));
    }
    column->addWidget(section);
}

} // namespace divezuz::props
