#pragma once
/// The desktop's screen-sharing portal for one test: a private session bus, the test back end
/// (divezuz_test_portal) and the real xdg-desktop-portal that chooses it, all stopped by pid when the object
/// goes. The back end's picker answers as the test scripts it and logs every call it gets.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sd_bus;

namespace divezuz::testing {

class PortalScreenCast {
public:
    struct Options {
        /// Added to the environment of the back end and the portal: a PipeWire server's, for the streams.
        std::map<std::string, std::string> env;
        std::uint32_t sourceTypes = 3; ///< the back end's AvailableSourceTypes (monitor 1, window 2)
        std::uint32_t cursorModes = 7; ///< its AvailableCursorModes (hidden 1, embedded 2, metadata 4)
        bool startPortal = true;       ///< false: nothing ever owns the portal's name on the bus
        bool screenCast = true; ///< false: the back end is chosen for inhibiting only, not screen sharing
    };

    explicit PortalScreenCast(Options options);
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& busAddress() const { return busAddress_; }

    // What the back end's next calls answer.
    enum class StartSource : std::uint32_t { monitor = 1, window = 2 };
    /// Start picks `node` of that kind; a size of 0 leaves size and position out.
    bool startPicks(std::uint32_t node, StartSource source, int width = 0, int height = 0, int x = 0,
                    int y = 0);
    /// Start answers "cancel" (1), "error" (2) or "hang" (never, until the portal closes the request).
    bool startAnswers(const std::string& mode);
    /// CreateSession never answers.
    bool hangCreateSession();
    /// The desktop ends the newest session (its Closed signal).
    bool closeSession();
    /// Stops xdg-desktop-portal and waits until its name has left the bus.
    bool stopPortal();

    /// Every call the back end got, oldest first ("CreateSession /path", "SelectSources types=3 ...",
    /// "Start parent_window=...", "Request.Close /path", "Session.Close /path", "Closed /path").
    std::vector<std::string> calls();
    /// Waits until a call starting with `prefix` is logged; that line, or none after `limit`.
    std::optional<std::string> waitForCall(std::string_view prefix,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20));

    /// The portal frontend's and back end's logs, for a failing test's message.
    std::string logs() const;

private:
    bool control(const char* member, const char* types, ...);
    bool waitForName(const std::string& name, bool owned = true);

    TempDir dir_{"divezuz-portal"};
    std::string busAddress_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> backend_;
    std::unique_ptr<Process> portal_;
    sd_bus* client_ = nullptr;
    std::string error_;
};

} // namespace divezuz::testing
