#include "app/props/SourceSections.h"

#include "app/props/SourceSection.h"

namespace divezuz::props {

SourceSection* makeSourceSection(SourceKind kind, qt::QtAppModel& model, const Uuid& source) {
    (void)model;
    (void)source;
    switch (kind) {
    default:
        return nullptr;
    }
}

} // namespace divezuz::props
