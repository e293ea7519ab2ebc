#pragma once
/// Starting other programs with none of the studio's own signal set-up: every child begins with an
/// empty signal mask and the default action for every signal, whatever the studio blocks or ignores.

#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace divezuz {

/// Starts `argv[0]` (looked up on PATH unless it holds a slash) with `argv` as a fresh process, not a
/// fork of the threaded studio. `environment` ("NAME=value" each) replaces the studio's own when given.
/// Returns the child's pid, or the error number when it could not be started. The caller reaps it.
std::expected<pid_t, int>
spawnChild(const std::vector<std::string>& argv,
           const std::optional<std::vector<std::string>>& environment = std::nullopt);

/// Once per process, for children that libraries start with a plain fork (libdbus autolaunching a
/// session bus): each forked child puts SIGTERM, SIGINT, SIGHUP and SIGPIPE back to their default
/// actions and unblocks the first three before it runs anything else. A broken pipe then ends it as it
/// expects, and a child that runs on without exec never passes a signal meant for it on to the studio's
/// own handler, which would end the studio instead.
void giveForkedChildrenDefaultSignals();

} // namespace divezuz
