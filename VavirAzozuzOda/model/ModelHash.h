/*
 * Folds the fields of a value into one running number. The overloads of `add` take optionals,
 * lists and maps apart until single values remain, and each of those passes through `hashOf` and
 * then `mix`. The macro at the end declares a `std::hash` specialisation per model type, which is
 * also how a struct nested in another finds its hash.
 */
#pragma once
/// Hashing of the document value types, consistent with their equality (so they can key hashed
/// containers): every field in declaration order, a presence mark before each optional.

#include "VavirAzozuzOda/model/MasterSettings.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/TransitionTiming.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

namespace divezuz {

/// Accumulates field hashes in order.
class ModelHasher {
public:
    // Takes whatever the more specialised overloads for optionals, vectors and maps do not match.
    template <class T> ModelHasher& add(const T& value) {
        mix(hashOf(value));
        return *this;
    }
    template <class T> ModelHasher& add(const std::optional<T>& value) {
        mix(value ? 1 : 0);
        if (value) add(*value);
        return *this;
    }
    // The length goes in first, so that neighbouring lists [a], [b, c] and [a, b], [c] do not feed
    // the same sequence.
    template <class T, class A> ModelHasher& add(const std::vector<T, A>& list) {
        mix(list.size());
        for (const auto& element : list)
            add(element);
        return *this;
    }
    // A map iterates in key order, so equal maps feed their entries identically whatever the order
    // of insertion.
    template <class K, class V, class C> ModelHasher& add(const std::map<K, V, C>& map) {
        mix(map.size());
        for (const auto& [key, value] : map)
            add(key).add(value);
        return *this;
    }
    std::size_t value() const { return state_; }

private:
    // Enums are hashed as their underlying integer, everything else by `std::hash`, which gives
    // 0.0 and -0.0 the same result, as their equality demands.
    template <class T> static std::size_t hashOf(const T& value) {
        if constexpr (std::is_enum_v<T>)
            return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
        else
            return std::hash<T>{}(value);
    }
    // The shifted state makes the result depend on order, and the constant makes a zero count:
    // mixing 0 into a fresh hasher leaves 0x9e3779b97f4a7c15, not 0.
    void mix(std::size_t h) { state_ ^= h + 0x9e3779b97f4a7c15ull + (state_ << 6) + (state_ >> 2); }

    std::size_t state_ = 0;
};

} // namespace divezuz

#define DIVEZUZ_MODEL_HASH(Type)                                                                             \
    template <> struct std::hash<divezuz::Type> {                                                            \
        std::size_t operator()(const divezuz::Type& value) const noexcept;                                   \
    };

DIVEZUZ_MODEL_HASH(NormRect)
DIVEZUZ_MODEL_HASH(EdgeCrop)
DIVEZUZ_MODEL_HASH(FileRef)
DIVEZUZ_MODEL_HASH(ItemLayout)
DIVEZUZ_MODEL_HASH(TextShadow)
DIVEZUZ_MODEL_HASH(TickerSettings)
DIVEZUZ_MODEL_HASH(TextStyle)
DIVEZUZ_MODEL_HASH(SlideshowSettings)
DIVEZUZ_MODEL_HASH(BrowserSettings)
DIVEZUZ_MODEL_HASH(ToneSettings)
DIVEZUZ_MODEL_HASH(TransitionSpec)
DIVEZUZ_MODEL_HASH(TransitionSettings)
DIVEZUZ_MODEL_HASH(TransitionTiming)
DIVEZUZ_MODEL_HASH(FilterSpec)
DIVEZUZ_MODEL_HASH(TrackMask)
DIVEZUZ_MODEL_HASH(PushToSettings)
DIVEZUZ_MODEL_HASH(MasterSettings)
DIVEZUZ_MODEL_HASH(AudioUnitRef)
DIVEZUZ_MODEL_HASH(AudioFilterSpec)
DIVEZUZ_MODEL_HASH(SourceDescriptor)
DIVEZUZ_MODEL_HASH(SceneItem)
DIVEZUZ_MODEL_HASH(StudioScene)
DIVEZUZ_MODEL_HASH(SceneCollection)

#undef DIVEZUZ_MODEL_HASH
