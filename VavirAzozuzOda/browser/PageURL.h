#pragma once
/// Turns the address a user typed for a browser source into the address to load: a bare host gets
/// "https://", and only web pages with a host and local files are loaded.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

/// None when nothing loadable is written there.
std::optional<std::string> pageURL(std::string_view text);

/// What a loadable page address is called in sentences: its host for a web page, its file name for a
/// local file. Never its path or query, where a widget's key often sits.
std::string pageName(std::string_view url);

/// The file URL of an absolute path, percent-encoded where a URL path needs it.
std::string fileURL(const std::filesystem::path& path);

} // namespace divezuz
