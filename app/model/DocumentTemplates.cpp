/*
 * Builds the starting contents of a new scene collection and a new studio profile.
 */
#include "app/model/DocumentTemplates.h"

namespace divezuz {

SceneCollection newCollectionTemplate() {
    auto collection = SceneCollection::testSignal(false);
    // Guarded because front() on an empty list is undefined.
    if (!collection.scenes.empty()) collection.scenes.front().name = "Main";
    return collection;
}

StudioProfile newProfileTemplate(const EncodingSettings& encoding) {
    // Whatever is not set below keeps StudioProfile's defaults.
    StudioProfile profile;
    profile.id = Uuid::random();
    profile.name = std::string(StudioProfile::fallbackName);
    profile.encoding = encoding;
    return profile;
}

} // namespace divezuz
