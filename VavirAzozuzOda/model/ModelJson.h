#pragma once
/// The JSON forms of the scene collection's value types. Decoding is lenient: a missing or unreadable
/// field takes its default and only the fields that make a value what it is fail it; a failed list
/// element is dropped from its list, a map reads whole or not at all. Optional fields that hold
/// nothing are not written.

#include "VavirAzozuzOda/model/BoundsType.h"
#include "VavirAzozuzOda/model/BrowserSettings.h"
#include "VavirAzozuzOda/model/EdgeCrop.h"
#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "VavirAzozuzOda/model/ItemLayout.h"
#include "VavirAzozuzOda/model/NormRect.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SceneItem.h"
#include "VavirAzozuzOda/model/SlideshowSettings.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/model/StudioScene.h"
#include "VavirAzozuzOda/model/TextStyle.h"
#include "VavirAzozuzOda/model/ToneSettings.h"
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

// Geometry and files.
/// Strict: all four members must be numbers.
std::expected<NormRect, JsonError> decodeNormRect(const Json& value);
Json toJson(const NormRect& rect);
/// Lenient per member; only a value that is no object fails.
std::expected<EdgeCrop, JsonError> decodeEdgeCrop(const Json& value);
Json toJson(const EdgeCrop& crop);
/// Text that names no bounds type reads as `fill`; a value that is no text fails.
std::expected<BoundsType, JsonError> decodeBoundsType(const Json& value);
/// "path" is required; a "bookmark" that is present must be valid base64.
std::expected<FileRef, JsonError> decodeFileRef(const Json& value);
Json toJson(const FileRef& ref);
std::expected<ItemLayout, JsonError> decodeItemLayout(const Json& value);
Json toJson(const ItemLayout& layout);

// Generated-source settings.
/// "center" and "right" read as such, every other text as `left`; a value that is no text fails.
std::expected<TextAlignment, JsonError> decodeTextAlignment(const Json& value);
std::expected<TextShadow, JsonError> decodeTextShadow(const Json& value);
Json toJson(const TextShadow& shadow);
std::expected<TickerSettings, JsonError> decodeTickerSettings(const Json& value);
Json toJson(const TickerSettings& ticker);
std::expected<TextStyle, JsonError> decodeTextStyle(const Json& value);
Json toJson(const TextStyle& style);
/// "cut" and "slide" read as such, every other text as `fade`; a value that is no text fails.
std::expected<SlideTransition, JsonError> decodeSlideTransition(const Json& value);
std::expected<SlideshowSettings, JsonError> decodeSlideshowSettings(const Json& value);
Json toJson(const SlideshowSettings& settings);
std::expected<BrowserSettings, JsonError> decodeBrowserSettings(const Json& value);
Json toJson(const BrowserSettings& settings);
std::expected<ToneSettings, JsonError> decodeToneSettings(const Json& value);
Json toJson(const ToneSettings& settings);

// Transitions.
/// A missing id is replaced by a fresh one.
std::expected<TransitionSpec, JsonError> decodeTransitionSpec(const Json& value);
Json toJson(const TransitionSpec& spec);
std::expected<TransitionSettings, JsonError> decodeTransitionSettings(const Json& value);
Json toJson(const TransitionSettings& settings);

// Filters, sources, scenes, collections.
/// Fails only without a known "kind".
std::expected<FilterSpec, JsonError> decodeFilterSpec(const Json& value);
Json toJson(const FilterSpec& spec);
/// Fails only without a valid "id" or a known "kind".
std::expected<SourceDescriptor, JsonError> decodeSourceDescriptor(const Json& value);
Json toJson(const SourceDescriptor& source);
/// Fails only without a valid "id" and "sourceID".
std::expected<SceneItem, JsonError> decodeSceneItem(const Json& value);
Json toJson(const SceneItem& item);
/// Fails only without a valid "id".
std::expected<StudioScene, JsonError> decodeStudioScene(const Json& value);
Json toJson(const StudioScene& scene);
/// Fails only when the value is no object; a collection without an ordinary scene is repaired.
std::expected<SceneCollection, JsonError> decodeSceneCollection(const Json& value);
Json toJson(const SceneCollection& collection);

} // namespace divezuz
