#pragma once
/// The one way the properties sheet changes a document: a copy of the stored source, changed, handed
/// to the model only when it differs, under the label every sheet edit shares.

#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <functional>

namespace divezuz {
class AppModel;
}

namespace divezuz::props {

inline constexpr const char* changeSourceLabel = "Change Source";

/// Nothing happens for a source that is no longer in the collection. Without a key of its own the
/// model files every edit of one source under one key, so a quick run of them undoes as one step.
void editSource(AppModel& model, const Uuid& source, const std::function<void(SourceDescriptor&)>& change);
/// The stored source, or null when it is gone.
const SourceDescriptor* storedSource(const AppModel& model, const Uuid& source);

} // namespace divezuz::props
