#pragma once
/// The names the model gives new scenes and groups.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <string>
#include <string_view>

namespace divezuz {

/// `base`, or `base` followed by " 2", " 3"… when a listed scene already has that name. Group
/// scenes do not count.
std::string uniqueSceneName(const SceneCollection& collection, std::string_view base);

/// "Group N" with the smallest N from 1 that no group source of the collection is named.
std::string nextGroupName(const SceneCollection& collection);

} // namespace divezuz
