#pragma once
/// Made-up output statistics for the fake-live mode: the live views look as if every destination
/// that would stream were on air, in a fixed mix of states, while nothing is sent.

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/output/OutputStats.h"

#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::live {

class DebugFixtures {
public:
    /// One record per enabled destination the orientation takes, in list order; the n-th of them
    /// takes row n mod 5 of the fixture table. The same destinations always give the same records.
    static std::vector<OutputStats> fakeOutputStats(const std::vector<Destination>& destinations,
                                                    CanvasID orientation);
    /// The same for the model's destinations and orientation.
    static std::vector<OutputStats> fakeOutputStats(const AppModel& model);
};

} // namespace divezuz::live
