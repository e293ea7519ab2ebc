#pragma once
/// Which section the properties sheet shows after the name for each kind of source.

#include "VavirAzozuzOda/model/SourceKind.h"
#include "platform/foundation/Uuid.h"

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::props {

class SourceSection;

/// Null for kinds that have nothing more to edit here.
SourceSection* makeSourceSection(SourceKind kind, qt::QtAppModel& model, const Uuid& source);

} // namespace divezuz::props
