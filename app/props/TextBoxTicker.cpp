/*
 * Builds the box and ticker controls of a text style and keeps them in step with it, without
 * knowing the model: read_ gives the current style and write_ runs one change on it. Both sections
 * must have been built before refresh(), which uses their widgets without checking for null. The
 * handlers capture this object, so it has to live as long as the controls can emit.
 */
#include "app/props/TextBoxTicker.h"

#include "app/props/HexColorWell.h"
#include "app/props/PropertyNumberField.h"
#include "app/props/PropertyRow.h"
#include "app/props/PropertySection.h"
#include "app/props/SectionControls.h"
#include "app/props/TextBoxRules.h"

#include <QCheckBox>
#include <QLabel>

namespace divezuz::props {

TextBoxTicker::TextBoxTicker(Read read, Write write) : read_(std::move(read)), write_(std::move(write)) {}

PropertySection* TextBoxTicker::boxSection() {
    auto* section = new PropertySection(QStringLiteral("Background box"));
    box_ = makeSwitch(QStringLiteral("textBox"));
    QObject::connect(box_, &QCheckBox::toggled, section, [this](bool on) {
        write_([&](TextStyle& s) {
            // Off clears only the colour, and a missing colour is what counts as no box; padding
            // and radius stay stored for the next time it is switched on.
            s.backgroundHex = on ? std::optional<std::string>(defaultBoxHex) : std::nullopt;
        });
    });
    boxColour_ = new HexColorWell(
        [this] { return read_().backgroundHex; },
        [this](const std::string& hex) { write_([&](TextStyle& s) { s.backgroundHex = hex; }); },
        RGBAColor::black());
    boxColour_->setObjectName(QStringLiteral("textBoxColour"));
    section->add(new PropertyRow(QStringLiteral("Box"), {box_, boxColour_}));

    // Entering a number stores a padding, which ends the automatic one. With font size 40 the
    // field shows 14; after entering 20, a radius that was never stored shows 20 too.
    padding_ = makeNumberField(QStringLiteral("textPadding"), paddingField,
                               [this](double v) { write_([&](TextStyle& s) { s.padding = v; }); });
    paddingAuto_ = PropertyRow::hint(QStringLiteral("auto"));
    section->add(new PropertyRow(QStringLiteral("Padding"),
                                 {padding_, PropertyRow::hint(QStringLiteral("px")), paddingAuto_}));
    radius_ = makeNumberField(QStringLiteral("textCornerRadius"), cornerRadiusField,
                              [this](double v) { write_([&](TextStyle& s) { s.cornerRadius = v; }); });
    radiusAuto_ = PropertyRow::hint(QStringLiteral("auto"));
    section->add(new PropertyRow(QStringLiteral("Corner radius"),
                                 {radius_, PropertyRow::hint(QStringLiteral("px")), radiusAuto_}));
    return section;
}

PropertySection* TextBoxTicker::tickerSection() {
    auto* section = new PropertySection(QStringLiteral("Ticker"));
    scroll_ = makeSwitch(QStringLiteral("textScroll"));
    QObject::connect(scroll_, &QCheckBox::toggled, section,
                     [this](bool on) { writeTicker([&](TickerSettings& t) { t.enabled = on; }); });
    section->add(new PropertyRow(
        QStringLiteral("Scroll"),
        {scroll_, PropertyRow::hint(QStringLiteral("Right to left through a fixed window"))}));
    speed_ = makeNumberField(QStringLiteral("textTickerSpeed"), tickerSpeedField,
                             [this](double v) { writeTicker([&](TickerSettings& t) { t.speed = v; }); });
    width_ = makeNumberField(QStringLiteral("textTickerWidth"), tickerWidthField,
                             [this](double v) { writeTicker([&](TickerSettings& t) { t.width = v; }); });
    gap_ = makeNumberField(QStringLiteral("textTickerGap"), tickerGapField,
                           [this](double v) { writeTicker([&](TickerSettings& t) { t.gap = v; }); });
    speedRow_ = new PropertyRow(QStringLiteral("Speed"), {speed_, PropertyRow::hint(QStringLiteral("px/s"))});
    widthRow_ =
        new PropertyRow(QStringLiteral("Window width"), {width_, PropertyRow::hint(QStringLiteral("px"))});
    gapRow_ = new PropertyRow(QStringLiteral("Gap"), {gap_, PropertyRow::hint(QStringLiteral("px"))});
    section->add(speedRow_);
    section->add(widthRow_);
    section->add(gapRow_);
    return section;
}

// The ticker is stored whole, so a change to one field has to start from the record in effect.
// Switching off therefore keeps speed, width and gap, and the first change to a style without a
// ticker stores the defaults along with it.
void TextBoxTicker::writeTicker(const std::function<void(TickerSettings&)>& change) {
    write_([&](TextStyle& s) {
        TickerSettings ticker = shownTicker(s);
        change(ticker);
        s.ticker = ticker;
    });
}

void TextBoxTicker::refresh() {
    TextStyle s = read_();
    showChecked(box_, s.backgroundHex.has_value());
    boxColour_->setVisible(s.backgroundHex.has_value());
    boxColour_->refresh();
    showValue(padding_, shownPadding(s));
    // The hint marks a value that is computed and not stored, here and for the radius.
    paddingAuto_->setVisible(!s.padding);
    showValue(radius_, shownCornerRadius(s));
    radius_->setEnabled(s.backgroundHex.has_value());
    radiusAuto_->setVisible(!s.cornerRadius);

    TickerSettings ticker = shownTicker(s);
    showChecked(scroll_, ticker.enabled);
    // The rows are only hidden and their values are still set below, so they are right as soon as
    // the ticker is switched on.
    for (QWidget* row : {speedRow_, widthRow_, gapRow_})
        row->setVisible(ticker.enabled);
    showValue(speed_, ticker.speed);
    showValue(width_, ticker.width);
    showValue(gap_, ticker.gap);
}

} // namespace divezuz::props
