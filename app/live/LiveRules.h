#pragma once
/// What the going-live views show, decided without a window: the destination rows' order, status and
/// rate line, the Go Live button and checklist titles, the notice line, the editor's paste split,
/// focus and test texts, and the summary's formats.

#include "app/model/GoLiveChecklist.h"
#include "app/model/IngestProbe.h"
#include "app/model/Settings.h"

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/destinations/OrientationSupport.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/recording/DiskGuard.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::live {

/// The keys the menus bind, as tooltips print them.
inline constexpr std::string_view goLiveKeys = "Ctrl+L";
inline constexpr std::string_view stopAllKeys = "Ctrl+Shift+.";
inline constexpr std::string_view recordKeys = "Ctrl+Shift+R";

/// "Landscape" or "Portrait".
std::string_view orientationWord(CanvasID canvas);
/// "landscape" or "portrait".
std::string_view orientationLower(CanvasID canvas);

// Destination list.

/// Indices into `destinations` in the order rows are shown: enabled ones the orientation takes, then
/// enabled ones it refuses, then those switched off; list order within each group.
std::vector<std::size_t> rowOrder(const std::vector<Destination>& destinations, CanvasID orientation);
/// The order of rows that stay in view: the order `shown` (destination ids) when it lists exactly
/// these destinations, so that a row switched on or off stays under the pointer; otherwise
/// `rowOrder`.
std::vector<std::size_t> keptRowOrder(const std::vector<Destination>& destinations, CanvasID orientation,
                                      const std::vector<Uuid>& shown);
/// Enabled destinations whose platform takes the orientation.
int eligibleCount(const std::vector<Destination>& destinations, CanvasID orientation);
/// "2 of 4 on"; none without destinations.
std::optional<std::string> onCount(const std::vector<Destination>& destinations, CanvasID orientation);

/// Whether a row shows its output's pill and rate instead of its set-up state.
bool isLiveView(const std::optional<OutputStats>& stats, bool live, bool fakeLive);

/// Said by a destination's row and editor while its key lasts for this run only.
inline constexpr std::string_view unsavedKeyText =
    "Not saved: the keyring is locked or missing \u2014 the key lasts until you quit";

struct RowSituation {
    std::string name;
    bool enabled = true;
    bool accepts = true;
    Destination::SetupStep step = Destination::SetupStep::ready;
    /// The output's state when the row is in live view.
    std::optional<OutputState> liveState;
    bool live = false; ///< really live, not the fake state
    CanvasID orientation = CanvasID::landscape;
    /// The keyring stayed locked when asked: a key not read may be there all the same.
    bool keysLocked = false;
    /// The keyring's unlock prompt is up: a key not read yet may come with the answer.
    bool keysWaiting = false;
};

/// The step a row offers for a key that a locked keyring keeps from it.
inline constexpr std::string_view unlockKeyringTitle = "Unlock Keyring";

struct RowStatus {
    /// `waiting`: the key waits for the keyring's unlock prompt, said in `text` with no step to take.
    enum class Kind { liveView, offForOrientation, ready, step, waiting, notUsed };
    Kind kind = Kind::ready;
    /// "Off for landscape", "Ready", the step's button title or what the key waits for; empty for the
    /// other kinds.
    std::string text;
    /// The "…" menu of a live output.
    bool actionsMenu = false;
    /// Step buttons and the "Use" switch change the destination set: not while live.
    bool controlsEnabled = true;
    /// The "Use" switch: on every row that is not showing a live output, so a destination in use can
    /// be switched off where it is seen.
    bool useSwitch = true;
    /// "Twitch: LIVE", "Twitch: add stream key".
    std::string accessibleName;
};

RowStatus rowStatus(const RowSituation& situation);
/// The live menu's first item: "Start again" for a stopped output, else "Stop this destination".
std::string_view liveMenuAction(const OutputState& state);

/// "Recommended", "Supported" or "Not supported".
std::string_view fitWord(OrientationFit fit);
/// "Not supported for portrait: Twitch is landscape only".
std::string fitTooltip(const OrientationSupport& support, CanvasID canvas);

/// What a live row's rate line shows.
struct LiveLineLook {
    double sentKbps = 0;
    /// "5.5 Mb/s" or "5.5 of 8.0 Mb/s".
    std::string text;
    /// The bar's cap: the platform's limit when it is one (1 … 49,999 kbit/s).
    std::optional<double> capKbps;
    /// "4.2% dropped" once a frame was dropped.
    std::optional<std::string> dropped;
    /// Connected but sending nothing until the first video key frame: the text says so.
    bool waiting = false;
};
LiveLineLook liveLineLook(const OutputStats& stats);

/// Why a destination is not on air, in words: its last failure, while it reconnects, stalls or has
/// failed; none on air or before any failure. For an address on this computer whose certificate the
/// studio does not trust (`untrustedLoopback`), a certificate failure also says how the local test
/// servers' certificate comes to be trusted.
std::optional<std::string> failureText(const OutputStats& stats, bool untrustedLoopback);
/// Whether `serverURL` names this computer (127.0.0.1, ::1 or localhost).
bool isLoopbackServer(const std::string& serverURL);
/// Whether `serverURL` names this computer while the studio trusts no local test servers' certificate:
/// a TLS connection there fails its certificate check until the test servers have been found.
bool untrustedLoopbackServer(const std::string& serverURL, const Settings& settings);

struct BitrateFill {
    double fraction = 0; ///< 0 … 1
    bool warn = false;   ///< above 98 % of the cap
};
BitrateFill bitrateFill(double sentKbps, double capKbps);

// Go Live button and checklist.

struct GoLiveInput {
    bool live = false;
    bool fakeLive = false;
    int eligible = 0;
    bool recordingEnabled = false;
    bool updateOk = true;
    CanvasID orientation = CanvasID::landscape;
};

struct GoLiveLook {
    bool stopMode = false;
    std::string label;
    bool enabled = true;
    std::string tooltip;
};
GoLiveLook goLiveLook(const GoLiveInput& input);

/// Whether a press opens the checklist instead of starting: some item blocks.
bool checklistBlocks(const std::vector<ChecklistItem>& items);

struct ChecklistCounts {
    int accepted = 0; ///< enabled destinations the orientation takes
    int ready = 0;    ///< those of them with nothing to fix
};
ChecklistCounts checklistCounts(const std::vector<Destination>& destinations,
                                const std::function<std::optional<std::string>(const Uuid&)>& key,
                                CanvasID orientation);
/// "Go Live", or "Go Live (2 of 3)" while not every accepted destination is ready.
std::string checklistGoLiveTitle(const ChecklistCounts& counts);
bool checklistGoLiveEnabled(bool hasBlock, int ready, bool recordingEnabled);

// Record toggle and notices.

struct RecordButtonLook {
    std::string title;
    std::string help;
};
RecordButtonLook recordButtonLook(bool recording);

/// "42 min" below two hours, "3 h" from there, "—" when unknown.
std::string formatMinutesLeft(double minutes);

struct NoticeInput {
    std::optional<std::string> toast;
    DiskStatus disk;
    int eligible = 0;
    bool live = false;
    bool fakeLive = false;
    double neededMbps = 0;
    /// The last upload test, Mb/s.
    std::optional<double> measuredMbps;
    /// The stage of the running session that can't keep up, and what to do.
    std::optional<std::string> pace;
};

struct Notice {
    enum class Kind { toast, disk, pace, upload };
    Kind kind = Kind::toast;
    std::string text;
};
/// The one notice the line shows, by priority: toast, disk warning, a stage behind, needed upload.
std::optional<Notice> notice(const NoticeInput& input);

// Destination editor.

struct KeyFields {
    std::string serverURL;
    std::string key;
    friend bool operator==(const KeyFields&, const KeyFields&) = default;
};
/// `text` has just arrived in the server or the key field of `fields`: a full ingest URL there fills
/// both fields with its server and key parts (on a custom server with a key typed already, the server
/// field keeps what was typed). Returns the fields once nothing splits any further.
KeyFields applyPaste(std::string_view text, KeyFields fields, Platform platform);

enum class EditorField { server, key };
/// Where the editor puts the cursor when it opens.
std::optional<EditorField> focusFor(Destination::SetupStep step);

inline constexpr std::string_view invalidServerText = "Server URL is not valid.";
/// "Reached 127.0.0.1 in 3 ms (TCP). …" or "Could not reach 127.0.0.1: connection refused"; a certificate
/// failure at an `untrustedLoopback` address also says how the local test servers' certificate comes to be
/// trusted, as `failureText` does.
std::string testResultText(const std::string& host, const IngestProbeResult& result, bool secure,
                           bool untrustedLoopback = false);

struct ProblemRow {
    std::string text;
    bool nextStep = false; ///< shown as the next thing to paste, not as a warning
};
ProblemRow problemRow(const std::string& problem);

/// "Track 1 (program mix)", "Track 2"…
std::string audioTrackTitle(int track);
/// "Default (160 kb/s)" for 0, else "AAC 128 kb/s".
std::string audioBitrateTitle(int kbps, int defaultKbps);
inline constexpr int audioBitrateChoices[] = {0, 96, 128, 160, 192, 256, 320};

/// Only web addresses over https are opened from the studio.
bool isOpenableLink(std::string_view url);

// Summary.

/// "Stream ended · 00:59", or "Recording ended · 00:59" for a recording alone.
std::string summaryTitle(double duration, bool recordingOnly = false);
/// "0.8 Mb/s": what the output sent over the whole stream, per second of it, whatever state it ended in.
std::string summaryAverage(std::int64_t bytesSent, double seconds);
/// "12 (0.4%)".
std::string summaryDropped(int frames, double percent);
/// What an encode skipped before encoding, frames no viewer got: "Skipped before sending: 1909 of 19480
/// frames (9.8%), never seen by viewers", or "Skipped before sending: none". `label` goes in front when
/// the stream had more than one encode.
std::string summarySkipped(int skipped, int encoded, const std::string& label = {});

} // namespace divezuz::live
