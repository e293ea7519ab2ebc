/*
 * Holds the menu as one fixed table and turns a choice into a source ready to add. The source
 * functions follow one path: a descriptor with a new random id, the fields its kind needs, then a
 * landscape layout and, for some kinds, a vertical one. They keep nothing between calls, so
 * choosing the same thing twice gives two separate sources. Only the slideshow can decline, and it
 * learns which paths are folders from a function the caller passes in.
 */
#include "app/sidebar/AddSourceRules.h"

#include "VavirAzozuzOda/geometry/SceneGraph.h"
#include "VavirAzozuzOda/model/SourceKindNames.h"
#include "VavirAzozuzOda/model/VerticalTemplate.h"

namespace divezuz::sidebar {

namespace {

// The two shapes are inverses: 16/9 is about 1.78 and 0.5625 is 9/16. The decimals here matter, as
// whole numbers would divide to 1.
constexpr double wide = 16.0 / 9.0;
constexpr double tall = 0.5625;
constexpr double pipMargin = 0.03;

SourceDescriptor fresh(std::string name, SourceKind kind) {
    return SourceDescriptor(Uuid::random(), std::move(name), kind);
}

FileRef fileRef(const std::filesystem::path& path) {
    // No sandbox here: a path is all a document needs to find the file again.
    return FileRef(path.string());
}

} // namespace

const std::vector<AddSourceSection>& addSourceMenu() {
    using A = AddSourceAction;
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const std::vector<AddSourceSection> sections{
        // X11 capture needs no permission; under Wayland the desktop portal asks before sharing.
        {"Capture (a Wayland desktop asks before sharing the screen)",
         {
             {A::camera, "Camera…", "video"},
             {A::screen, "Display, Window or App…", "display"},
             {A::microphone, "Microphone or Audio Device…", "mic"},
             {A::desktopAudio, "Desktop Audio", "speaker.wave.2"},
             {A::appAudio, "Application Audio…", "app.badge"},
             {A::zaduda, "Zaduda iPhone…", "iphone"},
         }},
        {"Media",
         {
             {A::image, "Image…", "photo"},
             {A::slideshow, "Image Slideshow…", "photo.stack"},
             {A::mediaFile, "Media File…", "film"},
             {A::text, "Text…", "textformat"},
             {A::browser, "Browser…", "globe"},
             {A::colour, "Colour", "paintpalette"},
             {A::testSignal, "Test Signal", "square.grid.3x3.topleft.filled"},
             {A::testTone, "Test Tone (1 kHz, −18 dBFS)", "waveform"},
         }},
        {"Scenes",
         {
             {A::scene, "Scene", "square.stack.3d.up"},
             {A::groupSelection, "Group Selected Layers", "folder"},
         }},
    };
    return sections;
}

std::vector<StudioScene> nestCandidates(const SceneCollection& collection, const StudioScene* editing) {
    // Without an editing scene there is no id to ask about, and the line below would read through
    // a null pointer.
    if (!editing) return {};
    return SceneGraph::nestableScenes(editing->id, collection);
}

NewSource colourSource() {
    SourceDescriptor d = fresh("Colour", SourceKind::color);
    d.colorHex = "#1C1C28";
    d.width = 1920;
    d.height = 1080;
    return {std::move(d), ItemLayout::full(), std::nullopt};
}

NewSource testSignalSource() {
    SourceDescriptor d = fresh("Test signal", SourceKind::testPattern);
    d.avSync = false;
    return {std::move(d), ItemLayout::full(), std::nullopt};
}

NewSource testToneSource() {
    SourceDescriptor d = fresh("Test tone", SourceKind::tone);
    d.tone = ToneSettings{1000, -18};
    // Heard only once the user unmutes it in the mixer.
    d.muted = true;
    return {std::move(d), ItemLayout::full(), std::nullopt};
}

NewSource desktopAudioSource() {
    return {fresh("Desktop Audio", SourceKind::systemAudio), ItemLayout::full(), std::nullopt};
}

NewSource appAudioSource(const std::string& bundleID, const std::string& name) {
    SourceDescriptor d = fresh(name + " audio", SourceKind::appAudio);
    d.bundleID = bundleID;
    return {std::move(d), ItemLayout::full(), std::nullopt};
}

NewSource deviceSource(SourceKind kind, const CaptureDeviceInfo& device) {
    SourceDescriptor d = fresh(device.name, kind);
    d.deviceID = device.id;
    // Every kind other than camera falls through to the full layout with no vertical one.
    if (kind == SourceKind::camera) {
        return {std::move(d), ItemLayout::pip(ItemLayout::Corner::bottomRight, 0.28, wide, pipMargin),
                layout(VerticalTemplate::topHalf)};
    }
    return {std::move(d), ItemLayout::full(), std::nullopt};
}

NewSource screenSource(SourceKind kind) {
    // Named after the kind alone, so two displays added in turn share a name and differ by id.
    return {fresh(std::string(displayName(kind)), kind), ItemLayout::full(),
            layout(VerticalTemplate::bottomHalf)};
}

NewSource fileSource(const std::filesystem::path& file, SourceKind kind) {
    // Only the last extension goes: "intro.v2.mp4" becomes "intro.v2".
    SourceDescriptor d = fresh(file.stem().string(), kind);
    d.setFileRef(fileRef(file));
    if (kind == SourceKind::image) {
        return {std::move(d), ItemLayout::pip(ItemLayout::Corner::topRight, 0.18, wide, pipMargin),
                ItemLayout::pip(ItemLayout::Corner::topRight, 0.3, tall, pipMargin)};
    }
    return {std::move(d), ItemLayout::full(), layout(VerticalTemplate::centerCrop)};
}

std::optional<NewSource>
slideshowSource(const std::vector<std::filesystem::path>& chosen,
                const std::function<bool(const std::filesystem::path&)>& isDirectory) {
    if (chosen.empty()) return std::nullopt;
    SlideshowSettings settings({}, std::nullopt);
    std::string name;
    if (chosen.size() == 1 && isDirectory(chosen.front())) {
        settings.folder = fileRef(chosen.front());
        name = settings.folder->fileName();
    } else {
        for (const auto& path : chosen) {
            // A single choice was already found not to be a folder above, so it is taken without
            // asking again. Of several, say a.png, a folder and b.png, this keeps a.png and b.png
            // in that order.
            if (chosen.size() == 1 || !isDirectory(path)) settings.files.push_back(fileRef(path));
        }
        // True only when several items were chosen and all of them were folders.
        if (settings.files.empty()) return std::nullopt;
        // Goes by how many items were chosen, not how many were kept: one file and one folder give
        // a single slide named "Slideshow". A lone file keeps its extension in the name, unlike in
        // fileSource.
        name = chosen.size() == 1 ? chosen.front().filename().string() : std::string("Slideshow");
    }
    SourceDescriptor d = fresh(std::move(name), SourceKind::slideshow);
    d.slideshow = std::move(settings);
    return NewSource{std::move(d), ItemLayout::fitted(), ItemLayout::fitted()};
}

NewSource textSource(const std::string& text) {
    SourceDescriptor d = fresh("Text", SourceKind::text);
    d.text = TextStyle(text, 64, "#FFFFFF", std::string("#00000099"));
    ItemLayout landscape;
    landscape.x = 0.05;
    landscape.y = 0.82;
    landscape.width = 0.5;
    landscape.height = 0.1;
    landscape.fit = BoundsType::fit;
    // The copy carries over x and the fit. With x still 0.05, the vertical width of 0.9 reaches
    // 0.95, where the landscape one ends at 0.55.
    ItemLayout vertical = landscape;
    vertical.y = 0.08;
    vertical.width = 0.9;
    vertical.height = 0.07;
    return {std::move(d), landscape, vertical};
}

} // namespace divezuz::sidebar
