#pragma once
/// A scene collection as the text of a stored document: reading never throws and never fails on a
/// damaged element, only on text that holds no collection at all.

#include "VavirAzozuzOda/model/SceneCollection.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>
#include <string>
#include <string_view>

namespace divezuz {

struct SceneCollectionError {
    enum class Kind {
        /// The text is not JSON (for example a file cut short).
        invalidJSON,
        /// The JSON holds something other than a collection object.
        notACollection,
        /// A value could not be written (a number that is not finite, text that is not UTF-8).
        unwritable,
    };

    Kind kind = Kind::invalidJSON;
    JsonError cause;

    std::string message() const;
};

std::expected<SceneCollection, SceneCollectionError> readSceneCollection(std::string_view text);
/// Keys sorted; pretty-printed and slashes left unescaped, as stored documents are written.
std::expected<std::string, SceneCollectionError> writeSceneCollection(const SceneCollection& collection,
                                                                      json::WriteOptions options = {});

} // namespace divezuz
