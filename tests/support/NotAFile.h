#pragma once
/// The things that can sit where a stored file should be and are no file: a folder, a FIFO, a loop
/// of links, a device. For tables of cases in the tests of whatever reads such files.

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>

namespace divezuz::testing {

enum class NotAFile { folder, fifo, linkLoop, device };

inline constexpr std::array allNotAFiles{NotAFile::folder, NotAFile::fifo, NotAFile::linkLoop,
                                         NotAFile::device};

std::string_view toString(NotAFile kind);

/// Puts one at `path`, replacing whatever file is there; the device is a link to /dev/zero, which
/// a read never comes to the end of.
void makeNotAFile(const std::filesystem::path& path, NotAFile kind);

/// Runs `fn` on a thread of its own. False when it is still running after a minute, stuck the
/// way a reader waits for a FIFO's writer: each FIFO of `fifos` is then opened for writing and
/// closed, so that the stuck open returns and the thread can be joined.
bool returnsWithoutWaiting(const std::function<void()>& fn,
                           std::initializer_list<std::filesystem::path> fifos);

} // namespace divezuz::testing
