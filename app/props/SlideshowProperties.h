#pragma once
/// A slideshow's settings: its images in order or the folder it plays, then interval, transition,
/// loop, shuffle and box size. Every action is one edit of the settings.

#include "app/props/SourceSection.h"

#include "VavirAzozuzOda/model/SlideshowSettings.h"

#include <functional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace divezuz::props {

class PropertyNumberField;
class PropertySection;
class SegmentedPicker;

class SlideshowProperties : public SourceSection {
    Q_OBJECT
public:
    SlideshowProperties(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);

    void refresh() override;
    /// Asks for images and appends them in name order.
    void addImages();
    /// Asks for a folder and plays it instead of the list.
    void chooseFolder();

private:
    SlideshowSettings settings() const;
    void edit(const std::function<void(SlideshowSettings&)>& change);
    PropertySection* imagesSection();
    PropertySection* playbackSection();
    void rebuildList(const SlideshowSettings& settings);
    QWidget* fileRow(const FileRef& file, int index, int count);
    QWidget* folderRow(const FileRef& folder);

    QLabel* count_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* shownList_ = nullptr;
    std::optional<SlideshowSettings> listedFrom_;
    PropertyNumberField* interval_ = nullptr;
    SegmentedPicker* transition_ = nullptr;
    PropertyNumberField* transitionSeconds_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QLabel* loopNote_ = nullptr;
    QCheckBox* shuffle_ = nullptr;
    PropertyNumberField* width_ = nullptr;
    PropertyNumberField* height_ = nullptr;
};

} // namespace divezuz::props
