#pragma once
/// One audio filter parameter: a slider (linear or logarithmic) with a typed value and its unit, or
/// a pop-up of named choices. It changes nothing itself: every new value goes to its handler with a
/// flag that says whether the change is final.

#include "VavirAzozuzOda/model/AudioFilterKind.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QSlider;

namespace divezuz::filters {

class AudioParamRow : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(double value, bool final)>;
    /// Slider steps across the travel.
    static constexpr int sliderSteps = 10'000;

    AudioParamRow(const AudioParamSpec& spec, double value, OnChange onChange, QWidget* parent = nullptr);

    /// The value the document holds now: slider, pop-up and text follow it.
    void setValue(double value);
    double value() const { return value_; }
    const AudioParamSpec& spec() const { return spec_; }

    QSlider* slider() const { return slider_; }
    QLineEdit* field() const { return field_; }
    QComboBox* choices() const { return choices_; }

    /// Submitting the value field (Return).
    void commitText();

private:
    void showValue();

    AudioParamSpec spec_;
    double value_;
    OnChange onChange_;
    QSlider* slider_ = nullptr;
    QLineEdit* field_ = nullptr;
    QComboBox* choices_ = nullptr;
    bool showing_ = false;
};

} // namespace divezuz::filters
