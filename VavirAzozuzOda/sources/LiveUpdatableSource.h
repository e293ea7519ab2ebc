#pragma once
/// A source that takes a changed descriptor in place instead of being rebuilt.

#include "VavirAzozuzOda/model/SourceDescriptor.h"

namespace divezuz {

class LiveUpdatableSource {
public:
    virtual ~LiveUpdatableSource() = default;
    /// The new descriptor of the same source. Called while the engine holds its own lock and while
    /// render threads may be drawing the source: return quickly, never call back into the engine.
    virtual void update(const SourceDescriptor& descriptor) = 0;
};

} // namespace divezuz
