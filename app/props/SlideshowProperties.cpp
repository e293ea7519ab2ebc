/*
 * Builds the controls for one slideshow source and keeps them in step with its stored settings. A
 * user's action becomes a small change function that edit() hands on to be applied to the settings
 * and stored. In the other direction refresh() reads the settings once and sets the controls from
 * them, using setters that do not report back. The image list is the one part that is replaced
 * rather than updated, and only when its files or folder differ from those last listed.
 */
#include "app/props/SlideshowProperties.h"

#include "app/kit/FilePanel.h"
#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/props/IntegerRounding.h"
#include "app/props/PropertyNumberField.h"
#include "app/props/PropertyRow.h"
#include "app/props/PropertySection.h"
#include "app/props/SectionControls.h"
#include "app/props/SegmentedPicker.h"
#include "app/props/SlideshowRules.h"
#include "app/props/SourceEdit.h"
#include "app/qt/QtAppModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace divezuz::props {

using kit::Theme;
using kit::ThemeColor;

namespace {

const QString imagesPrompt = QStringLiteral("Add images to the slideshow.");
const QString folderPrompt =
    QStringLiteral("Choose a folder. Its images play in name order; new ones are picked up automatically.");

struct Preset {
    const char* title;
    std::int64_t width;
    std::int64_t height;
};
constexpr Preset presets[] = {
    {"1920 × 1080", 1920, 1080}, {"1080 × 1920", 1080, 1920}, {"1080 × 1080", 1080, 1080}};

// Shortens the name in the middle, so its start and its extension stay readable, and puts the full
// path in the tooltip. The width is measured with the font the label has at creation.
QLabel* elidedName(const FileRef& file, int width) {
    auto* name = new QLabel;
    name->setText(
        name->fontMetrics().elidedText(QString::fromStdString(file.fileName()), Qt::ElideMiddle, width));
    name->setToolTip(QString::fromStdString(file.path));
    return name;
}

} // namespace

// Both sections must be built before refresh(), which uses the controls they create without
// checking for null.
SlideshowProperties::SlideshowProperties(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : SourceSection(model, source, parent) {
    addSection(imagesSection());
    addSection(playbackSection());
    refresh();
}

// Returns a fresh copy, so changing it stores nothing; changes go through edit(). A source that is
// gone or has no slideshow settings reads as the defaults.
SlideshowSettings SlideshowProperties::settings() const {
    return shownSlideshow(storedSource(model_.model(), source_));
}

// Each call is one stored edit, so values that belong together must be changed inside the same
// function.
void SlideshowProperties::edit(const std::function<void(SlideshowSettings&)>& change) {
    editSlideshow(model_.model(), source_, change);
}

PropertySection* SlideshowProperties::imagesSection() {
    const auto& space = Theme::space();
    auto* section = new PropertySection(QStringLiteral("Images"));
    auto* add = new QPushButton(QStringLiteral("Add Images…"));
    add->setObjectName(QStringLiteral("slideshowAddImages"));
    connect(add, &QPushButton::clicked, this, &SlideshowProperties::addImages);
    auto* folder = new QPushButton(QStringLiteral("Choose Folder…"));
    folder->setObjectName(QStringLiteral("slideshowChooseFolder"));
    connect(folder, &QPushButton::clicked, this, &SlideshowProperties::chooseFolder);
    // Starts empty; refresh() fills in the text.
    count_ = PropertyRow::hint(QString());
    count_->setObjectName(QStringLiteral("slideshowCount"));
    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(space.s));
    line->addWidget(add);
    line->addWidget(folder);
    line->addStretch(1);
    line->addWidget(count_);
    section->add(buttons);
    auto* list = new QWidget;
    // This layout stays for the life of the section and holds a single child, the widget that
    // rebuildList() swaps for a new one.
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    section->add(list);
    return section;
}

PropertySection* SlideshowProperties::playbackSection() {
    auto* section = new PropertySection(QStringLiteral("Playback"));
    // The range is 0.5 to 3600 seconds in steps of 0.5, and the field clamps to it before calling
    // this, so the value is stored as it comes.
    interval_ = makeNumberField(QStringLiteral("slideshowInterval"), intervalField, [this](double v) {
        edit([&](SlideshowSettings& s) { s.intervalSeconds = v; });
    });
    section->add(
        new PropertyRow(QStringLiteral("Interval"), {interval_, PropertyRow::hint(QStringLiteral("s"))}));

    // The order of the segments must match allSlideTransitions, which the chosen index looks up
    // here, and also the enumerator values, which refresh() casts to a segment index. Adding or
    // moving a transition means changing all three together.
    transition_ = new SegmentedPicker(
        {{QStringLiteral("Cut"), {}}, {QStringLiteral("Fade"), {}}, {QStringLiteral("Slide"), {}}}, 168,
        [this](int index) {
            edit([&](SlideshowSettings& s) { s.transition = allSlideTransitions[std::size_t(index)]; });
        });
    transition_->setObjectName(QStringLiteral("slideshowTransition"));
    transitionSeconds_ =
        makeNumberField(QStringLiteral("slideshowTransitionSeconds"), transitionField,
                        [this](double v) { edit([&](SlideshowSettings& s) { s.transitionSeconds = v; }); });
    section->add(new PropertyRow(QStringLiteral("Transition"),
                                 {transition_, transitionSeconds_, PropertyRow::hint(QStringLiteral("s"))}));

    loop_ = makeSwitch(QStringLiteral("slideshowLoop"));
    // toggled also fires when code sets the switch, so refresh() has to use showChecked() or it
    // would start another edit.
    connect(loop_, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](SlideshowSettings& s) { s.loop = on; }); });
    loopNote_ = PropertyRow::hint(QString());
    section->add(new PropertyRow(QStringLiteral("Loop"), {loop_, loopNote_}));
    shuffle_ = makeSwitch(QStringLiteral("slideshowShuffle"));
    connect(shuffle_, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](SlideshowSettings& s) { s.shuffle = on; }); });
    section->add(new PropertyRow(QStringLiteral("Shuffle"), {shuffle_}));

    // Whole pixels: a typed fraction is rounded half away from zero.
    width_ = makeNumberField(QStringLiteral("slideshowWidth"), boxSideField, [this](double v) {
        // When rounding gives no integer, nothing is written and the stored width stays.
        if (std::optional<std::int64_t> w = roundedInteger(v))
            edit([&](SlideshowSettings& s) { s.width = *w; });
    });
    height_ = makeNumberField(QStringLiteral("slideshowHeight"), boxSideField, [this](double v) {
        if (std::optional<std::int64_t> h = roundedInteger(v))
            edit([&](SlideshowSettings& s) { s.height = *h; });
    });
    section->add(
        new PropertyRow(QStringLiteral("Box size"), {width_, PropertyRow::hint(QStringLiteral("×")), height_,
                                                     PropertyRow::hint(QStringLiteral("px"))}));
    // The empty label still takes up its fixed width, which lines the buttons up with the controls
    // of the rows above.
    auto* presetRow = new PropertyRow(QString(), {});
    for (const Preset& preset : presets) {
        auto* button = new QPushButton(QString::fromUtf8(preset.title));
        connect(button, &QPushButton::clicked, this, [this, preset] {
            // Width and height change in one edit. Done separately, going from 1920 × 1080 to 1080
            // × 1920 would store 1080 × 1080 on the way.
            edit([&](SlideshowSettings& s) {
                s.width = preset.width;
                s.height = preset.height;
            });
        });
        presetRow->add(button);
    }
    section->add(presetRow);
    return section;
}

void SlideshowProperties::addImages() {
    // The section is rebuilt, or its sheet closed, when the source changes under the panel.
    QPointer<SlideshowProperties> self(this);
    std::vector<std::filesystem::path> images =
        kit::FilePanel::shared().chooseFiles(this, imagesPrompt, QString::fromStdString(imageFilter()));
    // A cancelled panel gives no images and ends here. The pointer must be tested before edit(),
    // which uses members of this object.
    if (images.empty() || !self) return;
    // The qualifier is needed because the member function of the same name hides the free one.
    edit([&](SlideshowSettings& s) { props::addImages(s, images); });
}

void SlideshowProperties::chooseFolder() {
    QPointer<SlideshowProperties> self(this);
    std::optional<std::filesystem::path> folder = kit::FilePanel::shared().chooseFolder(this, folderPrompt);
    // Without a chosen folder the settings stay as they are, including any list of images.
    if (!folder || !self) return;
    edit([&](SlideshowSettings& s) { useFolder(s, *folder); });
}

// The buttons capture the row's index when it is built. That index stays right because a change to
// the files makes rebuildList() replace all the rows, and swapImages() and removeImage() ignore
// one that is out of range.
QWidget* SlideshowProperties::fileRow(const FileRef& file, int index, int count) {
    const auto& space = Theme::space();
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("slideshowRow%1").arg(index));
    row->setFixedHeight(26);
    // Rows 0, 2, 4 and so on get a fill at half the raised card colour's own alpha, as striping.
    if (index % 2 == 0) {
        QColor fill = Theme::color(ThemeColor::cardRaised);
        fill.setAlphaF(fill.alphaF() * 0.5f);
        // Selecting by object name keeps the style on this row and off the labels inside it, since
        // QLabel is itself a QFrame. The corner radius is the theme's small one less 2, but not
        // below 0: 6 gives 4, and 1 gives 0.
        row->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: %3px; }")
                               .arg(row->objectName(), fill.name(QColor::HexArgb))
                               .arg(std::max(int(Theme::radius().s) - 2, 0)));
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(int(space.xs), 0, int(space.xs), 0);
    line->setSpacing(int(space.s));
    auto* number = PropertyRow::hint(QString::number(index + 1));
    number->setFixedWidth(28);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(number);
    line->addWidget(elidedName(file, 250));
    line->addStretch(1);
    line->addSpacing(int(space.s));
    QToolButton* up = makeIconButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"));
    up->setObjectName(QStringLiteral("moveUp"));
    // The first row cannot move up and the last cannot move down. Of three rows, index 0 has only
    // down enabled and index 2 only up; a single row has neither.
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this,
            [this, index] { edit([&](SlideshowSettings& s) { swapImages(s, index, index - 1); }); });
    QToolButton* down = makeIconButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"));
    down->setObjectName(QStringLiteral("moveDown"));
    down->setEnabled(index + 1 < count);
    connect(down, &QToolButton::clicked, this,
            [this, index] { edit([&](SlideshowSettings& s) { swapImages(s, index, index + 1); }); });
    QToolButton* remove = makeIconButton(QStringLiteral("xmark"), QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("remove"));
    connect(remove, &QToolButton::clicked, this,
            [this, index] { edit([&](SlideshowSettings& s) { removeImage(s, index); }); });
    line->addWidget(up);
    line->addWidget(down);
    line->addWidget(remove);
    return row;
}

QWidget* SlideshowProperties::folderRow(const FileRef& folder) {
    const auto& space = Theme::space();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("slideshowFolder"));
    row->setFixedHeight(36);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(space.s));
    auto* icon = new QLabel;
    icon->setFixedWidth(18);
    icon->setPixmap(kit::Icons::pixmap(QStringLiteral("folder"), Theme::color(ThemeColor::secondary), 16,
                                       devicePixelRatioF()));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(int(space.xxs));
    texts->addWidget(elidedName(folder, 300));
    texts->addWidget(
        PropertyRow::hint(QStringLiteral("Images sorted by name; new files appear within 5 s.")));
    line->addLayout(texts);
    line->addStretch(1);
    line->addSpacing(int(space.s));
    QToolButton* remove = makeIconButton(QStringLiteral("xmark"), QStringLiteral("Remove folder"));
    remove->setObjectName(QStringLiteral("removeFolder"));
    // A folder is shown only when no files are listed, so clearing it brings back the hint in the
    // next rebuilt list.
    connect(remove, &QToolButton::clicked, this,
            [this] { edit([&](SlideshowSettings& s) { s.folder.reset(); }); });
    line->addWidget(remove);
    return row;
}

void SlideshowProperties::rebuildList(const SlideshowSettings& settings) {
    // An edit of the interval, say, leaves the rows and their buttons in place. On the first call
    // listedFrom_ is empty, so a list is built even for default settings.
    if (listedFrom_ && listedFrom_->files == settings.files && listedFrom_->folder == settings.folder) return;
    listedFrom_ = settings;
    if (shownList_) {
        // Out of the layout at once, so the sheet measures the new list alone; a button of the old one
        // may still be in the middle of its click.
        list_->removeWidget(shownList_);
        shownList_->hide();
        // Deleting at once could destroy the button whose click led here while its handler is
        // still running. deleteLater() waits for the event loop.
        shownList_->deleteLater();
    }
    shownList_ = new QWidget;
    auto* rows = new QVBoxLayout(shownList_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    int count = int(settings.files.size());
    // Files win over a folder when both are stored, as they do in imageCountText().
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            rows->addWidget(fileRow(settings.files[std::size_t(i)], i, count));
    } else if (settings.folder) {
        rows->addWidget(folderRow(*settings.folder));
    } else {
        auto* hint = PropertyRow::hint(
            QStringLiteral("Add images, or choose a folder whose images play in name order."));
        hint->setObjectName(QStringLiteral("slideshowHint"));
        rows->addWidget(hint);
    }
    // The new list has no parent until this call, so it must come before show() or the list would
    // open as a window of its own.
    list_->addWidget(shownList_);
    // Shown now rather than on the next turn of the event loop, so the sheet measures it at once.
    shownList_->show();
}

// Safe to repeat: equal numbers are skipped, switches and picker are set silently, and an
// unchanged list is kept. The one copy of the settings makes all controls show the same state.
void SlideshowProperties::refresh() {
    SlideshowSettings s = settings();
    count_->setText(QString::fromStdString(imageCountText(s)));
    rebuildList(s);
    showValue(interval_, s.intervalSeconds);
    transition_->showChosen(int(s.transition));
    showValue(transitionSeconds_, s.transitionSeconds);
    // A cut has no duration to set. The stored seconds stay visible and unchanged, ready for when
    // another transition is picked.
    transitionSeconds_->setEnabled(s.transition != SlideTransition::cut);
    showChecked(loop_, s.loop);
    loopNote_->setText(s.loop ? QStringLiteral("Starts over after the last image")
                              : QStringLiteral("Stays on the last image"));
    showChecked(shuffle_, s.shuffle);
    showValue(width_, double(s.width));
    showValue(height_, double(s.height));
}

} // namespace divezuz::props
