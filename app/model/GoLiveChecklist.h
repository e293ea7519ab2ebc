#pragma once
/// What stands between the studio and going live, as rows of a checklist: blocking rows stop the
/// Go Live control, warnings are only shown.

#include "app/model/ModelServices.h"
#include "app/model/UploadSpeedResult.h"

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Date.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct ChecklistItem {
    enum class Level { ok, warn, block };
    /// Fixed words, or a prefix and a destination id ("d-…").
    std::string id;
    std::string title;
    std::string detail;
    Level level = Level::ok;
    /// What the row offers to mend it there and then.
    enum class Action { none, unlockKeyring };
    Action action = Action::none;
    friend bool operator==(const ChecklistItem&, const ChecklistItem&) = default;
};

/// Said, in place of a missing key, wherever a key waits for the user to answer the keyring's unlock prompt.
inline constexpr std::string_view waitingForKeyringText = "Waiting for the keyring to be unlocked";

/// Everything the checklist reads of the model, so that it can be computed and tested on its own.
struct ChecklistInput {
    std::vector<Destination> destinations;
    std::function<std::optional<std::string>(const Uuid&)> key;
    /// The keyring stayed locked when asked: a key not read may be there all the same.
    bool keysLocked = false;
    /// The keyring's unlock prompt is up: a key not read yet may come with the answer.
    bool keysWaiting = false;
    CanvasID orientation = CanvasID::landscape;
    bool recordingEnabled = false;
    bool recording = false;
    std::optional<UploadSpeedResult> lastSpeedTest;
    /// What the current plan needs, Mb/s.
    double neededMbps = 0;
    bool updateOk = true;
    bool cellular = false;
    ThermalLevel thermal = ThermalLevel::nominal;
    bool lowPower = false;
    /// Minutes of recording the disk holds, when known.
    std::optional<double> recordingMinutesLeft;
    Date now;
};

std::vector<ChecklistItem> goLiveChecklist(const ChecklistInput& input);

} // namespace divezuz
