/*
 * Edits the colour and pixel size of one source through a colour well, two number fields and a row
 * of preset buttons. The controls send their changes through one shared edit function to
 * editSource(), and refresh() goes the other way, from the stored source into the controls. An
 * absent size is shown as the default without being stored.
 */
#include "app/props/ColorProperties.h"

#include "app/kit/Theme.h"
#include "app/props/ColorBrowserRules.h"
#include "app/props/HexColorWell.h"
#include "app/props/IntegerRounding.h"
#include "app/props/PropertyNumberField.h"
#include "app/props/PropertyRow.h"
#include "app/props/PropertySection.h"
#include "app/props/SectionControls.h"
#include "app/props/SourceEdit.h"
#include "app/qt/QtAppModel.h"

#include <QLabel>
#include <QPushButton>

namespace divezuz::props {

namespace {

// The title is UTF-8 because of its multiplication sign and is decoded as such for the button.
struct ColourPreset {
    const char* title;
    std::int64_t width;
    std::int64_t height;
};
constexpr ColourPreset colourPresets[] = {{"1920 × 1080", 1920, 1080}, {"1080 × 1920", 1080, 1920}};

} // namespace

ColorProperties::ColorProperties(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : SourceSection(model, source, parent) {
    auto* section = new PropertySection(QStringLiteral("Colour"));
    addSection(section);
    // Copied into each callback, since this local is gone when the constructor returns; the copies
    // still reach the section through the captured this.
    auto edit = [this](const std::function<void(SourceDescriptor&)>& change) {
        editSource(model_.model(), source_, change);
    };

    colour_ = new HexColorWell(
        [this] {
            const SourceDescriptor* s = storedSource(model_.model(), source_);
            return s ? s->colorHex : std::nullopt;
        },
        [edit](const std::string& hex) { edit([&](SourceDescriptor& s) { s.colorHex = hex; }); },
        RGBAColor::black());
    colour_->setObjectName(QStringLiteral("colourWell"));
    section->add(new PropertyRow(QStringLiteral("Colour"), {colour_}));

    // Whole pixels: a typed fraction is rounded half away from zero.
    width_ = makeNumberField(QStringLiteral("colourWidth"), colourSideField, [edit](double v) {
        // A value without a 64-bit rounding leaves the source untouched. Only the width is
        // written, so an absent height stays absent, whereas a preset stores both sides.
        if (std::optional<std::int64_t> w = roundedInteger(v))
            edit([&](SourceDescriptor& s) { s.width = *w; });
    });
    height_ = makeNumberField(QStringLiteral("colourHeight"), colourSideField, [edit](double v) {
        if (std::optional<std::int64_t> h = roundedInteger(v))
            edit([&](SourceDescriptor& s) { s.height = *h; });
    });
    section->add(new PropertyRow(QStringLiteral("Size"), {width_, PropertyRow::hint(QStringLiteral("×")),
                                                          height_, PropertyRow::hint(QStringLiteral("px"))}));
    auto* presets = new PropertyRow(QString(), {});
    for (const ColourPreset& preset : colourPresets) {
        auto* button = new QPushButton(QString::fromUtf8(preset.title));
        connect(button, &QPushButton::clicked, this, [edit, preset] {
            edit([&](SourceDescriptor& s) { setColourSize(s, preset.width, preset.height); });
        });
        presets->add(button);
    }
    section->add(presets);
    refresh();
}

void ColorProperties::refresh() {
    const SourceDescriptor* s = storedSource(model_.model(), source_);
    colour_->refresh();
    // Each side falls back by itself: with only a width of 1280 stored, the fields show 1280 ×
    // 1080.
    showValue(width_, double(s && s->width ? *s->width : colourDefaultWidth));
    showValue(height_, double(s && s->height ? *s->height : colourDefaultHeight));
}

} // namespace divezuz::props
