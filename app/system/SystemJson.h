#pragma once
/// The JSON form of what a diagnostics export carries.

#include "app/system/DiagnosticsDump.h"
#include "platform/foundation/JsonFwd.h"

namespace divezuz {

Json toJson(const DiagnosticsDump& dump);

} // namespace divezuz
