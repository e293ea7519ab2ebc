#pragma once
/// Small documents and helpers for composition tests: colour sources, items at normalised boxes,
/// scenes and nested scene or group sources, drawn by the CPU reference renderer.

#include "LayoutBoxes.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "platform/image/ImageContext.h"

#include <array>
#include <stdexcept>
#include <string>

namespace divezuz::testing {

using RGBA = std::array<int, 4>;

/// A document under construction, with live sources for its colour descriptors.
struct Document {
    SceneCollection collection;
    SourceTable live;

    Uuid color(const std::string& hex, Size size = {64, 64}) {
        SourceDescriptor d(Uuid::random(), hex, SourceKind::color, hex);
        d.width = std::int64_t(size.width);
        d.height = std::int64_t(size.height);
        live[d.id] = std::make_shared<ColorSource>(d);
        collection.sources.push_back(d);
        return d.id;
    }
    /// A descriptor with no live source behind it.
    Uuid missing() {
        SourceDescriptor d(Uuid::random(), "missing", SourceKind::camera);
        collection.sources.push_back(d);
        return d.id;
    }
    Uuid scene(const std::string& name, bool isGroup = false) {
        StudioScene s;
        s.id = Uuid::random();
        s.name = name;
        s.isGroup = isGroup;
        collection.scenes.push_back(s);
        return s.id;
    }
    /// A scene or group source showing `sceneID`.
    Uuid nested(const Uuid& sceneID, SourceKind kind = SourceKind::scene) {
        SourceDescriptor d(Uuid::random(), "nested", kind);
        d.sceneID = sceneID;
        collection.sources.push_back(d);
        return d.id;
    }
    void add(const Uuid& scene, const Uuid& source, const ItemLayout& layout) {
        find(scene).items.emplace_back(Uuid::random(), source, layout, layout);
    }
    StudioScene& find(const Uuid& id) {
        for (auto& s : collection.scenes)
            if (s.id == id) return s;
        throw std::runtime_error("no such scene");
    }
};

/// Draws `image` over (0, 0, w, h) with the CPU reference renderer; rows from the top.
inline Bitmap drawCPU(const Image& image, int w, int h) {
    ImageContext cpu("test.reference", ImageContext::Renderer::cpu);
    return *cpu.createBitmap(image, Rect(0, 0, w, h));
}

inline RGBA at(const Bitmap& b, int x, int yFromTop) {
    const std::uint8_t* p = b.pixel(x, yFromTop);
    return {p[0], p[1], p[2], p[3]};
}

inline constexpr RGBA kBlack{0, 0, 0, 255};
inline constexpr RGBA kRed{255, 0, 0, 255};
inline constexpr RGBA kGreen{0, 255, 0, 255};
inline constexpr RGBA kBlue{0, 0, 255, 255};
inline constexpr RGBA kClear{0, 0, 0, 0};

} // namespace divezuz::testing
