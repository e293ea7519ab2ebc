#pragma once
/// Names in the order a file manager shows them: case ignored, runs of digits compared by value
/// (img2 before img10).

#include <filesystem>
#include <string>
#include <vector>

namespace divezuz::props {

void sortNaturally(std::vector<std::string>& names);
/// By file name only; equal names keep their order.
void sortByFileName(std::vector<std::filesystem::path>& paths);

} // namespace divezuz::props
