#pragma once
/// Names joined for a sentence: "Twitch, YouTube and Kick".

#include <string>
#include <vector>

namespace divezuz {

std::string joinedNames(const std::vector<std::string>& names);

} // namespace divezuz
