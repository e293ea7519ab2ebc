#pragma once
/// The sheet that adds a browser source: a web address or a local HTML file, the page's size and
/// frame rate, and whether its sound goes into the mixer. It adds the source itself.

#include "app/pickers/BrowserSheetRules.h"
#include "app/pickers/PickerSheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace divezuz {
class AppModel;
}
namespace divezuz::kit {
class NumberField;
}

namespace divezuz::pickers {

class BrowserSourceSheet : public PickerSheet {
    Q_OBJECT
public:
    explicit BrowserSourceSheet(AppModel& model, QWidget* parent = nullptr);

    const BrowserSheetState& state() const { return state_; }
    QLineEdit* urlField() const { return url_; }
    QPushButton* fileButton() const { return fileButton_; }
    QLabel* fileLabel() const { return fileName_; }
    /// Why the typed address adds nothing, when that needs saying.
    QLabel* problemLabel() const { return problem_; }
    kit::NumberField* widthField() const { return width_; }
    kit::NumberField* heightField() const { return height_; }
    QComboBox* frameRates() const { return fps_; }
    QCheckBox* pageAudioToggle() const { return pageAudio_; }
    QAbstractButton* addButton() const { return add_; }

private:
    void chooseOrForgetFile();
    void refresh();
    void addSource();

    AppModel& model_;
    BrowserSheetState state_;
    QLineEdit* url_ = nullptr;
    QPushButton* fileButton_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* problem_ = nullptr;
    kit::NumberField* width_ = nullptr;
    kit::NumberField* height_ = nullptr;
    QComboBox* fps_ = nullptr;
    QCheckBox* pageAudio_ = nullptr;
    QAbstractButton* add_ = nullptr;
};

} // namespace divezuz::pickers
