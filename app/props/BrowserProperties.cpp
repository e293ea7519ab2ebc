/*
 * Shows a checkbox and an explanatory text for the page audio of one source. A toggle sends its
 * change through editSource(), and refresh() reads the stored source again to set both the box and
 * the text, so what is stored decides what is shown.
 */
#include "app/props/BrowserProperties.h"

#include "app/kit/Theme.h"
#include "app/props/ColorBrowserRules.h"
#include "app/props/PropertyRow.h"
#include "app/props/PropertySection.h"
#include "app/props/SectionControls.h"
#include "app/props/SourceEdit.h"
#include "app/qt/QtAppModel.h"

#include <QCheckBox>
#include <QLabel>

namespace divezuz::props {

using kit::Theme;

BrowserProperties::BrowserProperties(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : SourceSection(model, source, parent) {
    auto* section = new PropertySection(QStringLiteral("Audio"));
    addSection(section);
    pageAudio_ = new QCheckBox(QStringLiteral("Into the mixer"));
    pageAudio_->setObjectName(QStringLiteral("browserPageAudio"));
    connect(pageAudio_, &QCheckBox::toggled, this, [this](bool on) {
        editSource(model_.model(), source_, [&](SourceDescriptor& s) { setPageAudio(s, on); });
    });
    section->add(new PropertyRow(QStringLiteral("Page audio"), {pageAudio_}));
    help_ = new QLabel;
    help_->setObjectName(QStringLiteral("browserPageAudioHelp"));
    help_->setWordWrap(true);
    help_->setFont(Theme::font(kit::ThemeFont::caption));
    // The label's palette can only be replaced as a whole, so a copy is changed and set back.
    QPalette palette = help_->palette();
    palette.setColor(QPalette::WindowText, Theme::color(kit::ThemeColor::secondary));
    help_->setPalette(palette);
    section->add(help_);
    // Has to come last, because refresh() writes to both the checkbox and the label.
    refresh();
}

void BrowserProperties::refresh() {
    // If storedSource() gives null, the box shows off.
    bool on = pageAudioShown(storedSource(model_.model(), source_));
    showChecked(pageAudio_, on);
    help_->setText(
        on ? QStringLiteral("The page's sounds and Web Audio play into the mixer and never on your "
                            "speakers. Media from another site without CORS stays silent.")
           : QStringLiteral("Off: the page's media is muted and nothing reaches the mixer."));
}

} // namespace divezuz::props
