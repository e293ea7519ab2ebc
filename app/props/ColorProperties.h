#pragma once
/// A colour source's colour and pixel size, with two size presets.

#include "app/props/SourceSection.h"

namespace divezuz::props {

class HexColorWell;
class PropertyNumberField;

class ColorProperties : public SourceSection {
    Q_OBJECT
public:
    ColorProperties(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);

    void refresh() override;

private:
    HexColorWell* colour_ = nullptr;
    PropertyNumberField* width_ = nullptr;
    PropertyNumberField* height_ = nullptr;
};

} // namespace divezuz::props
