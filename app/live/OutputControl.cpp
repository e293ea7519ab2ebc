#include "app/live/OutputControl.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/session/StreamSession.h"

namespace divezuz::live {

void stopOutput(AppModel& model, const Uuid& destination) {
    if (const auto& session = model.session()) {
        session->stopOutput(destination.uuidString());
    }
}

void restartOutput(AppModel& model, const Uuid& destination) {
    if (const auto& session = model.session()) {
        session->restartOutput(destination.uuidString());
    }
}

} // namespace divezuz::live
