#pragma once
/// What the paths a lenient reading noted ("sources[2].slideshow.files") name, in the words the
/// interface uses ("the image slideshow “Slides”: its files"), for telling the user what was lost.

#include "platform/foundation/JsonFwd.h"

#include <string>
#include <string_view>

namespace divezuz::damageWords {

/// A path noted while reading a scene collection document; the document gives the names.
std::string inCollection(const Json& document, std::string_view path);
/// A path noted while reading a profile document.
std::string inProfile(const Json& document, std::string_view path);

} // namespace divezuz::damageWords
