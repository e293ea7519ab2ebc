#include "VavirAzozuzOda/model/SourceKind.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {

constexpr EnumRow<SourceKind> rows[] = {
    {SourceKind::testPattern, "testPattern"},
    {SourceKind::color, "color"},
    {SourceKind::image, "image"},
    {SourceKind::text, "text"},
    {SourceKind::camera, "camera"},
    {SourceKind::screen, "screen"},
    {SourceKind::window, "window"},
    {SourceKind::application, "application"},
    {SourceKind::mediaFile, "mediaFile"},
    {SourceKind::systemAudio, "systemAudio"},
    {SourceKind::microphone, "microphone"},
    {SourceKind::zaduda, "zaduda"},
    {SourceKind::slideshow, "slideshow"},
    {SourceKind::scene, "scene"},
    {SourceKind::group, "group"},
    {SourceKind::browser, "browser"},
    {SourceKind::appAudio, "appAudio"},
    {SourceKind::tone, "tone"},
};

struct Facts {
    bool video, audio, globalAudio, sceneBacked, permission;
};

constexpr Facts facts[] = {
    {true, true, false, false, false},  // testPattern
    {true, false, false, false, false}, // color
    {true, false, false, false, false}, // image
    {true, false, false, false, false}, // text
    {true, false, false, false, true},  // camera
    {true, true, false, false, true},   // screen
    {true, true, false, false, true},   // window
    {true, true, false, false, true},   // application
    {true, true, false, false, false},  // mediaFile
    {false, true, true, false, true},   // systemAudio
    {false, true, true, false, true},   // microphone
    {true, true, false, false, true},   // zaduda
    {true, false, false, false, false}, // slideshow
    {true, false, false, true, false},  // scene
    {true, false, false, true, false},  // group
    {true, true, false, false, false},  // browser
    {false, true, true, false, true},   // appAudio
    {false, true, true, false, false},  // tone
};

const Facts& factsOf(SourceKind kind) {
    return facts[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view toString(SourceKind kind) {
    return enumRow(rows, kind).raw;
}
std::optional<SourceKind> sourceKindFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}

bool hasVideo(SourceKind kind) {
    return factsOf(kind).video;
}
bool hasAudio(SourceKind kind) {
    return factsOf(kind).audio;
}
bool isGlobalAudio(SourceKind kind) {
    return factsOf(kind).globalAudio;
}
bool isSceneBacked(SourceKind kind) {
    return factsOf(kind).sceneBacked;
}
bool requiresPermission(SourceKind kind) {
    return factsOf(kind).permission;
}

} // namespace divezuz
