#pragma once
/// Whether a changed descriptor still denotes the same live source, or the source must be rebuilt.

#include "VavirAzozuzOda/model/SourceDescriptor.h"

namespace divezuz {

/// The identity fields only: names, wording and style of a text, audio settings and filters never
/// force a rebuild. An absent optional equals only an absent one.
bool sameLiveSource(const SourceDescriptor& wanted, const SourceDescriptor& live);

} // namespace divezuz
