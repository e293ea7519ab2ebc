#pragma once
// Puts the built-in test-signal collection, with the live sources the synthetic factory builds for
// it, on a compositor's program.
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"

namespace divezuz::testing {

inline void loadTestSignal(Compositor& compositor) {
    auto collection = SceneCollection::testSignal(false);
    SyntheticSourceFactory factory;
    SourceTable live;
    for (const auto& d : collection.sources)
        if (auto source = factory.makeVideoSource(d)) live[d.id] = source;
    compositor.setCollection(collection);
    compositor.setSources(std::move(live));
}

} // namespace divezuz::testing
