#include "app/stats/SessionFigures.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/session/StreamSession.h"

namespace divezuz::stats {

SessionFigures SessionFigures::read(const AppModel& model) {
    SessionFigures figures;
    const auto& session = model.session();
    if (!session) return figures;
    figures.hasSession = true;
    figures.recordingBytes = session->recordingBytes();
    for (const auto& encode : session->audioEncodes())
        figures.audioEncodes.push_back({encode.profile, encode.users});
    return figures;
}

} // namespace divezuz::stats
