#pragma once
/// The text source's "Background box" and "Ticker" sections. They read the style through the text
/// section's accessor and write one field at a time through its setter.

#include "VavirAzozuzOda/model/TextStyle.h"

#include <functional>

class QCheckBox;
class QLabel;
class QWidget;

namespace divezuz::props {

class HexColorWell;
class PropertyNumberField;
class PropertySection;

class TextBoxTicker {
public:
    using Read = std::function<TextStyle()>;
    using Write = std::function<void(const std::function<void(TextStyle&)>&)>;

    TextBoxTicker(Read read, Write write);

    /// Built once; the caller's layout owns them.
    PropertySection* boxSection();
    PropertySection* tickerSection();
    void refresh();

private:
    void writeTicker(const std::function<void(TickerSettings&)>& change);

    Read read_;
    Write write_;
    QCheckBox* box_ = nullptr;
    HexColorWell* boxColour_ = nullptr;
    PropertyNumberField* padding_ = nullptr;
    QLabel* paddingAuto_ = nullptr;
    PropertyNumberField* radius_ = nullptr;
    QLabel* radiusAuto_ = nullptr;
    QCheckBox* scroll_ = nullptr;
    QWidget* speedRow_ = nullptr;
    QWidget* widthRow_ = nullptr;
    QWidget* gapRow_ = nullptr;
    PropertyNumberField* speed_ = nullptr;
    PropertyNumberField* width_ = nullptr;
    PropertyNumberField* gap_ = nullptr;
};

} // namespace divezuz::props
