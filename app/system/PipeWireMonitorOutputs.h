#pragma once
/// The monitor mix on the sound server: each output plays on the sink the settings chose, or on the
/// default sink while that one is missing, and moves when sinks come and go, the default changes or
/// the server comes back.

#include "app/model/ModelServices.h"

#include <memory>

namespace divezuz {

class MainQueue;
class PipeWireConnection;

class PipeWireMonitorOutputs final : public MonitorOutputFactory {
public:
    /// `main` must outlive every output; the process's shared connection, from the first start, when none
    /// is given.
    explicit PipeWireMonitorOutputs(MainQueue& main, std::shared_ptr<PipeWireConnection> connection = {});

    std::unique_ptr<MonitorOutput> start(AudioRing& ring,
                                         const std::optional<std::string>& deviceUID) override;

private:
    MainQueue& main_;
    std::shared_ptr<PipeWireConnection> connection_;
};

} // namespace divezuz
