#pragma once
// Puts the built-in test-signal collection (or another), with the live sources the synthetic factory
// builds for it, on a compositor's program.
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"

namespace divezuz::testing {

/// Puts `collection` on the program, with the live sources the synthetic factory builds for it.
inline void loadCollection(Compositor& compositor, const SceneCollection& collection) {
    SyntheticSourceFactory factory;
    SourceTable live;
    for (const auto& d : collection.sources)
        if (auto source = factory.makeVideoSource(d)) live[d.id] = source;
    compositor.setCollection(collection);
    compositor.setSources(std::move(live));
}

inline void loadTestSignal(Compositor& compositor) {
    loadCollection(compositor, SceneCollection::testSignal(false));
}

} // namespace divezuz::testing
