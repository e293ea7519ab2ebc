#pragma once
/// A fixed scene collection that loads the compositor with video filters in a repeatable way: the
/// test signal plus three more layers, six layers of three filters each, on both canvases.

#include "VavirAzozuzOda/model/SceneCollection.h"

namespace divezuz {

/// Equal content on every call, fresh identifiers each time. Changing any of it changes the benchmark.
SceneCollection filterBenchmarkCollection(bool avSync);

} // namespace divezuz
