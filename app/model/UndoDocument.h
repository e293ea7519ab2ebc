#pragma once
/// One snapshot of everything undo can restore.

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/model/MasterSettings.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"

#include <memory>
#include <vector>

namespace divezuz {

/// The collection is shared, not copied: a drag assigns a collection per frame, and the history
/// keeps only immutable snapshots.
struct UndoDocument {
    std::shared_ptr<const SceneCollection> collection;
    std::vector<Destination> destinations;
    EncodingSettings encoding;
    bool recordingEnabled = false;
    RecordingSettings recording;
    MasterSettings master;

    friend bool operator==(const UndoDocument& a, const UndoDocument& b) {
        return (a.collection == b.collection ||
                (a.collection && b.collection && *a.collection == *b.collection)) &&
               a.destinations == b.destinations && a.encoding == b.encoding &&
               a.recordingEnabled == b.recordingEnabled && a.recording == b.recording && a.master == b.master;
    }
};

} // namespace divezuz
