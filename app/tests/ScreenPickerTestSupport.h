#pragma once
// What the screen picker tests look at: the one display, window or application source, and the
// answer a controller handled last.

#include "app/model/AppModel.h"
#include "app/pickers/ScreenPickerController.h"

#include <string>

namespace divezuz::pickertest {

inline const SourceDescriptor* onlyScreenSource(AppModel& m) {
    const SourceDescriptor* found = nullptr;
    for (const SourceDescriptor& s : m.collection().sources)
        if (s.kind == SourceKind::window || s.kind == SourceKind::screen || s.kind == SourceKind::application)
            found = &s;
    return found;
}

/// What the controller handled last; empty before anything.
inline std::string lastAnswer(const pickers::ScreenPickerController& controller) {
    const auto& all = controller.deliveries();
    return all.empty() ? std::string() : all.back();
}

} // namespace divezuz::pickertest
