/*
 * Builds one parameter's controls, a pop-up for choices or else a slider, text field and unit
 * label, and turns what the user does with them into calls of onChange_. Dragging reports with
 * final false; letting go, picking a choice or pressing Return reports with final true. After
 * construction value_ changes only in setValue, so the owner must answer a report by passing the
 * accepted value back, and showValue then brings the controls into line.
 */
#include "app/filters/AudioParamRow.h"

#include "app/filters/AudioParamRules.h"
#include "app/kit/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <cmath>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

AudioParamRow::AudioParamRow(const AudioParamSpec& spec, double value, OnChange onChange, QWidget* parent)
    : QWidget(parent), spec_(spec), value_(value), onChange_(std::move(onChange)) {
    const auto& space = Theme::space();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.m));
    const QString name = QString::fromUtf8(spec.name.data(), qsizetype(spec.name.size()));
    auto* label = new QLabel(name);
    label->setFont(Theme::font(ThemeFont::body));
    label->setFixedWidth(130);
    row->addWidget(label);
    setAccessibleName(name);
    setObjectName(QString::fromUtf8(spec.key.data(), qsizetype(spec.key.size())));

    if (spec.unit == AudioParamUnit::choice) {
        choices_ = new QComboBox;
        choices_->setMaximumWidth(260);
        choices_->setAccessibleName(name);
        for (std::string_view choice : spec.choices)
            choices_->addItem(QString::fromUtf8(choice.data(), qsizetype(choice.size())));
        // activated fires for the user's picks but not for setCurrentIndex, so showValue can't set
        // it off and no showing_ check is needed.
        connect(choices_, &QComboBox::activated, this, [this](int index) { onChange_(double(index), true); });
        row->addWidget(choices_);
        row->addStretch(1);
    } else {
        slider_ = new QSlider(Qt::Horizontal);
        slider_->setRange(0, sliderSteps);
        slider_->setAccessibleName(name);
        // valueChanged also fires when showValue moves the slider; without the showing_ check a
        // model update would come back as an edit, rounded to a slider step. On a linear range of
        // 0 to 100, position 2500 gives 0.25 and reports 25.
        connect(slider_, &QSlider::valueChanged, this, [this](int position) {
            if (!showing_) onChange_(valueForSliderPosition(spec_, double(position) / sliderSteps), false);
        });
        // Reports value_, not the slider's position, so the final value is the dragged one only if
        // the owner has already passed it to setValue.
        connect(slider_, &QSlider::sliderReleased, this, [this] { onChange_(value_, true); });
        row->addWidget(slider_, 1);
        field_ = new QLineEdit;
        QFont stat = Theme::font(ThemeFont::stat);
        stat.setWeight(QFont::Medium);
        field_->setFont(stat);
        field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field_->setFixedWidth(72);
        field_->setAccessibleName(name);
        connect(field_, &QLineEdit::returnPressed, this, &AudioParamRow::commitText);
        row->addWidget(field_);
        auto* suffix = new QLabel(
            QString::fromUtf8(unitSuffix(spec.unit).data(), qsizetype(unitSuffix(spec.unit).size())));
        suffix->setFont(Theme::font(ThemeFont::caption));
        QPalette palette = suffix->palette();
        palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::tertiary));
        suffix->setPalette(palette);
        suffix->setFixedWidth(28);
        row->addWidget(suffix);
    }
    showValue();
}

void AudioParamRow::setValue(double value) {
    // An unchanged value leaves the field alone, so a repeated update doesn't wipe half-typed
    // text.
    if (value == value_) return;
    value_ = value;
    showValue();
}

void AudioParamRow::commitText() {
    if (!field_) return;
    if (auto parsed = committedValue(spec_, field_->text().toStdString())) onChange_(*parsed, true);
    // Runs even when nothing was accepted: unreadable text reverts, and 250 typed at an upper
    // bound of 100 shows the bound again although setValue returned early.
    field_->setText(QString::fromStdString(formattedValue(spec_.unit, value_)));
}

void AudioParamRow::showValue() {
    showing_ = true;
    if (choices_) choices_->setCurrentIndex(int(choiceIndex(value_)));
    // A slider held by the user keeps where the pointer put it; it follows the model when let go.
    if (slider_ && !slider_->isSliderDown())
        slider_->setValue(int(std::lround(sliderPosition(spec_, value_) * sliderSteps)));
    if (field_) field_->setText(QString::fromStdString(formattedValue(spec_.unit, value_)));
    showing_ = false;
}

} // namespace divezuz::filters
