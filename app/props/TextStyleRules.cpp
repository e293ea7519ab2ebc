#include "app/props/TextStyleRules.h"

#include "app/props/SourceEdit.h"

#include <algorithm>

namespace divezuz::props {

namespace {

TextStyle defaultStyle(std::string text) {
    return TextStyle(std::move(text), 64, "#FFFFFF", std::string("#00000099"));
}

} // namespace

TextStyle shownStyle(const SourceDescriptor* source) {
    return source && source->text ? *source->text : defaultStyle("");
}

TextStyle styleToEdit(const SourceDescriptor& source) {
    return source.text ? *source.text : defaultStyle(source.name);
}

void applyTextFile(SourceDescriptor& source, FileRef file) {
    TextStyle style = styleToEdit(source);
    style.file = std::move(file);
    style.readFromFile = true;
    source.text = std::move(style);
}

std::optional<std::string> faceForFamilyChange(const std::vector<FontMember>& members,
                                               const std::optional<std::string>& currentStyle) {
    auto withStyle = [&](const std::string& style) {
        return std::ranges::find(members, style, &FontMember::style);
    };
    for (const std::optional<std::string>& wanted :
         {currentStyle, std::optional<std::string>("Bold"), std::optional<std::string>("Regular")}) {
        if (!wanted) continue;
        if (auto it = withStyle(*wanted); it != members.end()) return it->postScript;
    }
    if (members.empty()) return std::nullopt;
    return members.front().postScript;
}

void editStyle(AppModel& model, const Uuid& source, const std::function<void(TextStyle&)>& change) {
    editSource(model, source, [&](SourceDescriptor& s) {
        TextStyle style = styleToEdit(s);
        change(style);
        s.text = std::move(style);
    });
}

} // namespace divezuz::props
