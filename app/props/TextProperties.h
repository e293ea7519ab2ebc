#pragma once
/// A text source's settings: its text or followed file, font, outline and shadow, then its
/// background box and ticker. Every control reads the stored style afresh and writes one field of
/// it as an edit of the source.

#include "app/props/SourceSection.h"

#include "VavirAzozuzOda/model/TextStyle.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace divezuz::props {

class HexColorWell;
class PropertyNumberField;
class PropertySection;
class SegmentedPicker;
class TextBoxTicker;

class TextProperties : public SourceSection {
    Q_OBJECT
public:
    TextProperties(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);
    ~TextProperties() override;

    void refresh() override;
    /// Asks for a text file and, when one is chosen, follows it.
    void chooseTextFile();

private:
    TextStyle style() const;
    void setStyle(const std::function<void(TextStyle&)>& change);
    PropertySection* textSection();
    PropertySection* fontSection();
    PropertySection* outlineSection();
    void refreshMembers(const std::optional<std::string>& family);

    QCheckBox* readFromFile_ = nullptr;
    QLabel* fileName_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* fileNote_ = nullptr;
    QComboBox* family_ = nullptr;
    QComboBox* member_ = nullptr;
    std::optional<std::optional<std::string>> memberFamily_;
    PropertyNumberField* size_ = nullptr;
    HexColorWell* colour_ = nullptr;
    SegmentedPicker* alignment_ = nullptr;
    PropertyNumberField* lineSpacing_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QWidget* wrapWidthGroup_ = nullptr;
    PropertyNumberField* wrapWidth_ = nullptr;
    PropertyNumberField* outlineWidth_ = nullptr;
    HexColorWell* outlineColour_ = nullptr;
    QCheckBox* shadow_ = nullptr;
    HexColorWell* shadowColour_ = nullptr;
    QWidget* shadowOffsetRow_ = nullptr;
    QWidget* shadowBlurRow_ = nullptr;
    PropertyNumberField* shadowX_ = nullptr;
    PropertyNumberField* shadowY_ = nullptr;
    PropertyNumberField* shadowBlur_ = nullptr;
    std::unique_ptr<TextBoxTicker> boxTicker_;
};

} // namespace divezuz::props
