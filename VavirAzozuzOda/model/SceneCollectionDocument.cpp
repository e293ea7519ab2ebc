/*
 * Converts between document text and a collection in two stages each way, with the JSON value in
 * between. Each stage that can fail has its own error kind and carries the underlying JSON error
 * as `cause`: the text "{" stops at parsing, while "[]" parses but is then refused as no
 * collection.
 */
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"

#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/Json.h"

namespace divezuz {

std::string SceneCollectionError::message() const {
    switch (kind) {
    case Kind::invalidJSON:
        return "The scene collection could not be read. " + cause.message();
    case Kind::notACollection:
        return "The scene collection could not be read because the file does not contain a scene collection.";
    case Kind::unwritable:
        return "The scene collection could not be saved. " + cause.message();
    }
    // Reached only when `kind` holds none of the listed values; it keeps the function returning a
    // text in that case too.
    return "The scene collection could not be read.";
}

std::expected<SceneCollection, SceneCollectionError> readSceneCollection(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed)
        return std::unexpected(SceneCollectionError{SceneCollectionError::Kind::invalidJSON, parsed.error()});
    auto collection = decodeSceneCollection(*parsed);
    if (!collection)
        return std::unexpected(
            SceneCollectionError{SceneCollectionError::Kind::notACollection, std::move(collection.error())});
    // Moves the collection out of the decoder's result, which has a different error type, instead
    // of copying all its lists.
    return std::move(*collection);
}

std::expected<std::string, SceneCollectionError> writeSceneCollection(const SceneCollection& collection,
                                                                      json::WriteOptions options) {
    auto text = json::write(toJson(collection), options);
    if (!text)
        return std::unexpected(SceneCollectionError{SceneCollectionError::Kind::unwritable, text.error()});
    return std::move(*text);
}

} // namespace divezuz
