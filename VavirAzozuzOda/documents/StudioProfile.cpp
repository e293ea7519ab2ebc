/*
 * Feeds the same seven fields that the defaulted equality compares into one hasher, so a change to
 * either should consider both.
 */
#include "VavirAzozuzOda/documents/StudioProfile.h"

#include "VavirAzozuzOda/model/ModelHash.h"

std::size_t std::hash<divezuz::StudioProfile>::operator()(const divezuz::StudioProfile& p) const noexcept {
    return divezuz::ModelHasher()
        .add(p.id)
        .add(p.name)
        .add(p.encoding)
        .add(p.recordingEnabled)
        .add(p.destinations)
        .add(p.recording)
        .add(p.master)
        .value();
}
