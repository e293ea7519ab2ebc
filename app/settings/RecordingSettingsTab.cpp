/*
 * Edits the recording part of the model's settings through a form that keeps no values itself.
 * Handlers write to the model, and refresh() copies the model back to the controls after a change
 * of settings, session or documents. It also works out which rows apply, since the encode options
 * matter only for a separate recording and some of them not for ProRes. Texts such as the example
 * name, the free space and the replay memory are asked of the model on each refresh. Setting a
 * control from code must not look like an edit, so pickers listen to activated and the quality
 * slider is blocked while it is set.
 */
#include "app/settings/RecordingSettingsTab.h"

#include "app/kit/FilePanel.h"
#include "app/kit/TrackToggles.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/SettingsTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeFont;

RecordingSettingsTab::RecordingSettingsTab(qt::QtAppModel& model, QWidget* parent)
    : SettingsForm(parent), model_(model) {
    setObjectName(QStringLiteral("recordingSettings"));
    AppModel& m = model_.model();

    section();
    record_ = new QCheckBox(QStringLiteral("Record when going live"));
    wide(record_);
    connect(record_, &QCheckBox::toggled, this,
            [&m](bool on) { m.updateSettings([&](Settings& s) { s.recordingEnabled = on; }); });
    auto* folder = new QWidget;
    auto* folderLine = new QHBoxLayout(folder);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folder_ = new QLabel;
    // This width is also the limit refresh() shortens the path to, so a long folder can't stretch
    // the form.
    folder_->setMaximumWidth(360);
    setLabelRole(folder_, QStringLiteral("secondary"));
    choose_ = new QPushButton(QStringLiteral("Choose…"));
    folderLine->addWidget(folder_);
    folderLine->addWidget(choose_);
    row(QStringLiteral("Folder"), folder);
    connect(choose_, &QPushButton::clicked, this, &RecordingSettingsTab::chooseFolder);
    template_ = new QLineEdit;
    template_->setMinimumWidth(320);
    row(QStringLiteral("File name"), template_);
    // The signal textEdited comes only from typing, not from setText(), so refresh() can replace
    // the text without starting another write. Each keystroke is saved, which keeps the example
    // name below in step.
    connect(template_, &QLineEdit::textEdited, this, [&m](const QString& text) {
        m.updateSettings([&](Settings& s) { s.recording.filenameTemplate = text.toStdString(); });
    });
    // This note and the next start blank: both texts depend on the model and are written by
    // refresh().
    example_ = note({});
    freeSpace_ = note({});

    section(QStringLiteral("What to record"));
    picture_ = new QLabel;
    setLabelRole(picture_, QStringLiteral("secondary"));
    row(QStringLiteral("Picture"), picture_);
    tracks_ = new kit::TrackToggles(false);
    row(QStringLiteral("Audio tracks"), tracks_);
    connect(tracks_, &kit::TrackToggles::maskEdited, this,
            [&m](TrackMask mask) { m.updateSettings([&](Settings& s) { s.recording.tracks = mask; }); });
    note(QStringLiteral("Each chosen mixer track becomes its own audio track in the file (for editing)."));

    section(QStringLiteral("Quality"));
    mode_ = makePicker({{QStringLiteral("Same as stream (no re-encode)"), int(RecordingMode::passthrough)},
                        {QStringLiteral("Separate high-quality encode"), int(RecordingMode::separate)}});
    row(QStringLiteral("Mode"), mode_);
    connect(mode_, &QComboBox::activated, this, [this, &m](int index) {
        auto mode = RecordingMode(mode_->itemData(index).toInt());
        m.updateSettings([&](Settings& s) { s.recording.mode = mode; });
    });
    codec_ = makePicker({{QStringLiteral("HEVC"), int(VideoCodec::hevc)},
                         {QStringLiteral("H.264"), int(VideoCodec::h264)},
                         {QStringLiteral("ProRes 422 (editing, large)"), int(VideoCodec::prores422)}});
    // The row is kept besides the picker because refresh() hides label and control together. The
    // same goes for the other rows stored below.
    codecRow_ = row(QStringLiteral("Codec"), codec_);
    connect(codec_, &QComboBox::activated, this, [this, &m](int index) {
        auto codec = VideoCodec(codec_->itemData(index).toInt());
        m.updateSettings([&](Settings& s) { s.recording.codec = codec; });
    });
    rateControl_ = makePicker({{QStringLiteral("CBR (constant bitrate)"), int(RateControl::cbr)},
                               {QStringLiteral("VBR (average bitrate)"), int(RateControl::vbr)},
                               {QStringLiteral("Quality (CRF-like)"), int(RateControl::quality)}});
    rateControlRow_ = row(QStringLiteral("Rate control"), rateControl_);
    connect(rateControl_, &QComboBox::activated, this, [this, &m](int index) {
        auto rc = RateControl(rateControl_->itemData(index).toInt());
        m.updateSettings([&](Settings& s) { s.recording.rateControl = rc; });
    });
    auto* quality = new QWidget;
    auto* qualityLine = new QHBoxLayout(quality);
    qualityLine->setContentsMargins(0, 0, 0, 0);
    quality_ = new QSlider(Qt::Horizontal);
    // One step is 0.02 of quality, from 0.40 to 0.98.
    quality_->setRange(0, 29);
    // One click beside the handle moves one step; Qt's default page step of 10 would cross a third
    // of the range.
    quality_->setPageStep(1);
    quality_->setFixedWidth(180);
    qualityValue_ = new QLabel;
    qualityValue_->setFont(Theme::font(ThemeFont::stat));
    qualityValue_->setFixedWidth(28);
    qualityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityLine->addWidget(quality_);
    qualityLine->addWidget(qualityValue_);
    qualityRow_ = row(QStringLiteral("Quality"), quality);
    // Works in whole hundredths and divides once: step 0 gives 0.40, step 15 gives 70 / 100 = 0.70
    // and step 29 gives 0.98. refresh() undoes this formula, so both must change together with the
    // range.
    connect(quality_, &QSlider::valueChanged, this, [&m](int step) {
        m.updateSettings([&](Settings& s) { s.recording.quality = (40 + 2 * step) / 100.0; });
    });
    bitrate_ = new QSpinBox;
    bitrate_->setRange(4000, 100000);
    bitrate_->setSingleStep(2000);
    bitrate_->setSuffix(QStringLiteral(" kb/s"));
    // Reports the number when typing ends. Otherwise typing 45000 would first save 4500, which is
    // already inside the range.
    bitrate_->setKeyboardTracking(false);
    bitrate_->setFont(Theme::font(ThemeFont::stat));
    // The label is empty because refresh() writes it from the current bitrate.
    bitrateRow_ = row(QString(), bitrate_);
    connect(bitrate_, &QSpinBox::valueChanged, this,
            [&m](int kbps) { m.updateSettings([&](Settings& s) { s.recording.bitrateKbps = kbps; }); });
    std::vector<std::pair<QString, QVariant>> audio;
    for (int kbps : {160, 192, 256, 320})
        audio.emplace_back(QStringLiteral("AAC %1 kb/s").arg(kbps), kbps);
    audio_ = makePicker(audio);
    audioRow_ = row(QStringLiteral("Audio"), audio_);
    connect(audio_, &QComboBox::activated, this, [this, &m](int index) {
        int kbps = audio_->itemData(index).toInt();
        m.updateSettings([&](Settings& s) { s.recording.audioKbps = kbps; });
    });
    engineNote_ = note(QStringLiteral(
        "Uses the media engine: the stream isn't affected. ProRes is written as QuickTime (.mov)."));
    container_ = makePicker({{QStringLiteral("MP4"), int(RecordingContainer::mp4)},
                             {QStringLiteral("MOV (QuickTime)"), int(RecordingContainer::mov)}});
    row(QStringLiteral("Container"), container_);
    connect(container_, &QComboBox::activated, this, [this, &m](int index) {
        auto container = RecordingContainer(container_->itemData(index).toInt());
        m.updateSettings([&](Settings& s) { s.recording.container = container; });
    });
    note(QStringLiteral("Written in fragments: a crash or power cut leaves a playable file. Stream ▸ Remux "
                        "Recording to MP4… makes a standard MP4 for editors that need one."));

    section(QStringLiteral("Split"));
    // A split can be by time or by size, so the choices are named by short text keys instead of
    // one number. withSplitChoice() applies a key to the settings and splitChoiceKey() gives the
    // key for them; a new choice has to be known to both.
    split_ = makePicker({{QStringLiteral("Never"), QStringLiteral("none")},
                         {QStringLiteral("Every 15 minutes"), QStringLiteral("m15")},
                         {QStringLiteral("Every 30 minutes"), QStringLiteral("m30")},
                         {QStringLiteral("Every hour"), QStringLiteral("m60")},
                         {QStringLiteral("Every 2 GB"), QStringLiteral("g2")},
                         {QStringLiteral("Every 4 GB"), QStringLiteral("g4")}});
    row(QStringLiteral("Start a new file"), split_);
    connect(split_, &QComboBox::activated, this, [this, &m](int index) {
        std::string key = split_->itemData(index).toString().toStdString();
        // The whole recording block is replaced by the copy that withSplitChoice() returns, built
        // from the block as it stands at that moment.
        m.updateSettings([&](Settings& s) { s.recording = withSplitChoice(s.recording, key); });
    });
    note(QStringLiteral("Parts start on a keyframe; nothing is lost between them."));

    section(QStringLiteral("Replay buffer"));
    std::vector<std::pair<QString, QVariant>> lengths;
    // Offered as whole seconds but stored as doubles, the type replaySeconds is read and written
    // in.
    for (int seconds : {10, 15, 20, 30, 45, 60, 90, 120})
        lengths.emplace_back(QStringLiteral("%1 s").arg(seconds), double(seconds));
    replay_ = makePicker(lengths);
    row(QStringLiteral("Keep the last"), replay_);
    connect(replay_, &QComboBox::activated, this, [this, &m](int index) {
        double seconds = replay_->itemData(index).toDouble();
        m.updateSettings([&](Settings& s) { s.recording.replaySeconds = seconds; });
    });
    replayAuto_ = new QCheckBox(QStringLiteral("Start with the stream"));
    wide(replayAuto_);
    connect(replayAuto_, &QCheckBox::toggled, this,
            [&m](bool on) { m.updateSettings([&](Settings& s) { s.recording.replayAutoStart = on; }); });
    replayNote_ = note({});
    finish();

    // The three signals share one refresh(), and the direct call at the end gives the controls
    // their first values. It comes last because refresh() uses the pointers set above.
    connect(&model_, &qt::QtAppModel::settingsChanged, this, &RecordingSettingsTab::refresh);
    connect(&model_, &qt::QtAppModel::sessionChanged, this, &RecordingSettingsTab::refresh);
    connect(&model_, &qt::QtAppModel::documentsChanged, this, &RecordingSettingsTab::refresh);
    refresh();
}

// Asks for a folder and saves it in the settings. The label isn't touched here: the settings
// change brings the new path through refresh().
void RecordingSettingsTab::chooseFolder() {
    // The page may be replaced while the panel is up; the folder chosen stands all the same.
    qt::QtAppModel& model = model_;
    auto folder =
        kit::FilePanel::shared().chooseFolder(this, QStringLiteral("Choose a folder for recordings"));
    // With no folder chosen, the earlier one stays in the settings.
    if (!folder) return;
    // The folder is kept as its path's bytes: what the model reads back as the chosen folder.
    std::string path = folder->string();
    // Goes through the local reference, since reading model_ would need this page, which may be
    // gone when the panel returns.
    model.model().updateSettings(
        [&](Settings& s) { s.recordingFolderBookmark = Bytes(path.begin(), path.end()); });
}

// Brings the controls in line with the model. Hidden controls are given their values too, so a row
// that appears after a change of mode or codec already shows the right one.
void RecordingSettingsTab::refresh() {
    AppModel& m = model_.model();
    const Settings& s = m.settings();
    const RecordingSettings& r = s.recording;
    widget()->setEnabled(!m.hasSession());

    showChecked(record_, s.recordingEnabled);
    QString path = QString::fromStdString(m.recordingFolder().string());
    // Cutting in the middle keeps both the start of the path and the folder's own name readable,
    // and the tooltip holds the full path. The maximum width is used because it doesn't depend on
    // whether the page has been laid out yet.
    folder_->setText(folder_->fontMetrics().elidedText(path, Qt::ElideMiddle, folder_->maximumWidth()));
    folder_->setToolTip(path);
    // While the user types, the write comes back here with the same text. Setting it again would
    // throw the cursor to the end and clear the undo history, so the field is touched only when
    // the text differs.
    if (template_->text().toStdString() != r.filenameTemplate) {
        QSignalBlocker quiet(template_);
        template_->setText(QString::fromStdString(r.filenameTemplate));
    }
    // The example is built from the landscape canvas and the present time, so it changes from one
    // refresh to the next even with the same template.
    example_->setText(QString::fromStdString(
        fileNameNote(m.recordingBaseName(CanvasID::landscape, r.filenameTemplate, Date::now()))));
    // The model may have no answer. The line is then hidden and its old text and role are left
    // alone.
    auto readiness = m.recordingReadiness();
    freeSpace_->setVisible(readiness.has_value());
    if (readiness) {
        freeSpace_->setText(QString::fromStdString(freeSpaceLine(readiness->freeGB, readiness->minutesLeft)));
        setLabelRole(freeSpace_, freeSpaceWarns(readiness->minutesLeft) ? QStringLiteral("warn")
                                                                        : QStringLiteral("secondary"));
    }

    picture_->setText(QString::fromStdString(pictureText(s.orientation)));
    tracks_->setMask(r.tracks);

    showSelection(mode_, int(r.mode));
    // These two flags decide the rows. Passthrough hides all the encode options. A separate HEVC
    // recording with VBR shows codec, rate control, bitrate and audio; with quality control the
    // slider replaces the bitrate. Separate ProRes leaves just codec and audio.
    bool separate = r.mode == RecordingMode::separate;
    bool prores = r.codec == VideoCodec::prores422;
    codecRow_->setVisible(separate);
    showSelection(codec_, int(r.codec));
    rateControlRow_->setVisible(separate && !prores);
    showSelection(rateControl_, int(r.rateControl));
    qualityRow_->setVisible(separate && !prores && r.rateControl == RateControl::quality);
    {
        // Without the blocker, showing a quality between two steps would save the rounded one:
        // 0.705 gives 15.25, lands on step 15 and would be written back as 0.70.
        QSignalBlocker quiet(quality_);
        // Rounds instead of cutting, because the division can fall just under a whole step. Values
        // outside the range are clamped by the slider, so 0.30 gives -5 and shows as 0.
        quality_->setValue(int(std::lround((r.quality - 0.40) / 0.02)));
    }
    qualityValue_->setText(QString::number(qualityPercent(r.quality)));
    bitrateRow_->setVisible(separate && !prores && r.rateControl != RateControl::quality);
    showValue(bitrate_, r.bitrateKbps);
    rowLabel(bitrateRow_)->setText(QString::fromStdString(recordingBitrateLabel(r.bitrateKbps)));
    audioRow_->setVisible(separate);
    showSelection(audio_, r.audioKbps);
    engineNote_->setVisible(separate);
    showSelection(container_, int(r.container));
    // A separate ProRes recording is written as QuickTime, so there is no container to choose. The
    // stored choice stays in the settings and counts again once the mode or the codec changes.
    container_->setEnabled(!(separate && prores));

    showSelection(split_, QString::fromStdString(splitChoiceKey(r)));
    showSelection(replay_, r.replaySeconds);
    showChecked(replayAuto_, r.replayAutoStart);
    // The memory figure is asked of the model after the other values are shown, so a new replay
    // length brings a new estimate on the next refresh.
    replayNote_->setText(QString::fromStdString(replayNote(m.replayMemoryMB())));
}

} // namespace divezuz::settings
