#pragma once
/// Problems of the image layer are logged once per distinct text, so a failing device or program
/// does not flood the log at frame rate.

#include <string>

namespace divezuz {

void logImageProblemOnce(const std::string& message);

} // namespace divezuz
