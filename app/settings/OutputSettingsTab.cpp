/*
 * Builds a form whose controls hold no state of their own: handlers write a user's choice to the
 * model, and the model's change signals lead back to refresh(), which shows what the model then
 * holds. The constructor makes the controls once, calling buildCanvas() for each canvas, and must
 * finish before the first refresh(), because that reads through the stored pointers. The planned
 * encodes are the exception, as their rows are thrown away and made again on each refresh. Showing
 * a value must not count as an edit, so pickers listen to activated, which only a user's choice
 * emits, and the quality slider is blocked while it is set.
 */
#include "app/settings/OutputSettingsTab.h"

#include "app/model/AppModel.h"
#include "app/model/OutputPreset.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/SettingsTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeFont;

namespace {

// Returns a reference into the settings passed in, so a handler can change one field of one canvas
// inside an updateSettings() callback. A canvas other than vertical gets the landscape settings,
// the same rule the header's canvas() follows.
CanvasOutputSettings& canvasOf(Settings& s, CanvasID canvas) {
    return canvas == CanvasID::vertical ? s.encoding.vertical : s.encoding.landscape;
}

// The lists are static, so the returned reference stays valid after the call. These are only the
// sizes offered for choosing: refreshCanvas() can add another one when the settings hold it.
const std::vector<std::pair<int, int>>& resolutions(CanvasID canvas) {
    static const std::vector<std::pair<int, int>> landscape{{1920, 1080}, {1280, 720}, {2560, 1440}};
    static const std::vector<std::pair<int, int>> portrait{{1080, 1920}, {720, 1280}};
    return canvas == CanvasID::vertical ? portrait : landscape;
}

// The switch has no default; a value outside the enumeration, such as one cast from a bad integer,
// falls through to an empty title.
QString rateControlTitle(RateControl rc) {
    switch (rc) {
    case RateControl::cbr:
        return QStringLiteral("CBR (constant bitrate)");
    case RateControl::vbr:
        return QStringLiteral("VBR (average bitrate)");
    case RateControl::quality:
        return QStringLiteral("Quality (CRF-like)");
    }
    return {};
}

QString presetTitle(OutputPreset preset) {
    switch (preset) {
    case OutputPreset::best:
        return QStringLiteral("Best quality");
    case OutputPreset::balanced:
        return QStringLiteral("Balanced");
    case OutputPreset::lowUpload:
        return QStringLiteral("Low upload");
    }
    return {};
}

} // namespace

OutputSettingsTab::OutputSettingsTab(qt::QtAppModel& model, QWidget* parent)
    : SettingsForm(parent), model_(model) {
    setObjectName(QStringLiteral("outputSettings"));
    AppModel& m = model_.model();

    section();
    preset_ = new QComboBox;
    // The visible title and the stored text differ: the preset's own key travels as item data, and
    // that key is what the handler passes to the model. The size is given along with the pointer,
    // so the conversion doesn't depend on a terminating zero.
    for (OutputPreset p : allOutputPresets)
        preset_->addItem(presetTitle(p),
                         QString::fromUtf8(toString(p).data(), qsizetype(toString(p).size())));
    row(QStringLiteral("Preset"), preset_);
    // The signal activated comes only from a user's choice, so refresh() can add, remove and
    // select entries without writing a preset back to the model.
    connect(preset_, &QComboBox::activated, this, [this, &m](int index) {
        m.setPresetSelection(preset_->itemData(index).toString().toStdString());
    });
    // Starts blank; refresh() fills it with the matching preset's text, or hides it when no preset
    // matches.
    presetNote_ = note({});

    section(QStringLiteral("Landscape 16:9"));
    landscape_ = buildCanvas(CanvasID::landscape);
    section(QStringLiteral("Portrait 9:16"));
    vertical_ = buildCanvas(CanvasID::vertical);

    section(QStringLiteral("Encoding"));
    policy_ = makePicker(
        {{QStringLiteral("Efficiency: share encodes where caps allow"), int(EncodePolicy::efficiency)},
         {QStringLiteral("Max quality: split platforms with different caps"),
          int(EncodePolicy::maxQuality)}});
    row(QStringLiteral("Policy"), policy_);
    // The item data carries the enumerator as an integer, so the cast back is valid only for items
    // built from EncodePolicy values, as the two above are.
    connect(policy_, &QComboBox::activated, this, [this, &m](int index) {
        auto policy = EncodePolicy(policy_->itemData(index).toInt());
        m.updateSettings([&](Settings& s) { s.encoding.policy = policy; });
    });
    // Each bitrate is both the number in the title and the item data, so 160 reads "AAC 160 kb/s"
    // and is saved as 160.
    std::vector<std::pair<QString, QVariant>> audio;
    for (int kbps : {96, 128, 160, 192, 256, 320})
        audio.emplace_back(QStringLiteral("AAC %1 kb/s").arg(kbps), kbps);
    audio_ = makePicker(audio);
    row(QStringLiteral("Audio"), audio_);
    connect(audio_, &QComboBox::activated, this, [this, &m](int index) {
        int kbps = audio_->itemData(index).toInt();
        m.updateSettings([&](Settings& s) { s.encoding.audioKbps = kbps; });
    });
    note(QStringLiteral(
        "Each platform's limit is for the whole stream, video and audio together, and Divezuz keeps under "
        "it: "
        "Twitch 6 Mb/s (audio up to 160 kb/s), Kick 8, TikTok 8, Instagram 6.25, Facebook 9.25. YouTube gets "
        "its own encode when sharing would take it below its recommended bitrate. Changes apply to the next "
        "stream."));

    section(QStringLiteral("Planned encodes"));
    // An empty holder placed in the form once. Later refreshes only swap the rows of its layout,
    // so the list keeps its place on the page.
    planned_ = new QWidget;
    planned_->setObjectName(QStringLiteral("plannedEncodes"));
    plannedRows_ = new QVBoxLayout(planned_);
    plannedRows_->setContentsMargins(0, 0, 0, 0);
    wide(planned_);
    finish();

    // Destinations matter here because the planned encodes depend on them, and the session because
    // it decides whether the page can be edited. One refresh() serves all three signals.
    connect(&model_, &qt::QtAppModel::settingsChanged, this, &OutputSettingsTab::refresh);
    connect(&model_, &qt::QtAppModel::destinationsChanged, this, &OutputSettingsTab::refresh);
    connect(&model_, &qt::QtAppModel::sessionChanged, this, &OutputSettingsTab::refresh);
    refresh();
}

// Adds one canvas's rows to the section opened last, so the caller has to call section() first.
// The controls come back as a bundle of pointers. Handlers capture the canvas and the picker's
// pointer rather than the local bundle, which is gone once this method returns.
OutputSettingsTab::CanvasControls OutputSettingsTab::buildCanvas(CanvasID canvas) {
    AppModel& m = model_.model();
    CanvasControls c;
    std::vector<std::pair<QString, QVariant>> sizes;
    // The item data is a text key made by resolutionKey(), which parseResolution() turns back into
    // width and height when the item is chosen.
    for (auto [w, h] : resolutions(canvas))
        sizes.emplace_back(QString::fromStdString(resolutionTitle(w, h)),
                           QString::fromStdString(resolutionKey(w, h)));
    c.resolution = makePicker(sizes);
    row(QStringLiteral("Resolution"), c.resolution);
    connect(c.resolution, &QComboBox::activated, this, [&m, canvas, picker = c.resolution](int index) {
        auto size = parseResolution(picker->itemData(index).toString().toStdString());
        // A key that can't be parsed changes neither field.
        if (!size) return;
        // Two writes, as a binding on each field would make them.
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).width = size->first; });
        // Between the two writes the canvas holds the new width with the old height: going from
        // 1920×1080 to 1280×720 passes through 1280×1080.
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).height = size->second; });
    });

    std::vector<std::pair<QString, QVariant>> rates;
    for (int fps : {24, 25, 30, 50, 60})
        rates.emplace_back(QStringLiteral("%1 fps").arg(fps), fps);
    c.frameRate = makePicker(rates);
    row(QStringLiteral("Frame rate"), c.frameRate);
    connect(c.frameRate, &QComboBox::activated, this, [&m, canvas, picker = c.frameRate](int index) {
        // The frame rate goes through the model's own setter for the canvas, unlike the
        // neighbouring fields, which are written straight into the settings.
        m.setFrameRate(canvas, picker->itemData(index).toInt());
    });

    c.bitrate = new QSpinBox;
    c.bitrate->setRange(1000, 20000);
    c.bitrate->setSingleStep(250);
    c.bitrate->setSuffix(QStringLiteral(" kb/s"));
    // Without this, each valid number met while typing would be saved: on the way to 12000 the box
    // would report 1200, which is inside the range. Now the value is reported when typing ends, by
    // Enter or by leaving the field.
    c.bitrate->setKeyboardTracking(false);
    c.bitrate->setFont(Theme::font(ThemeFont::stat));
    // The label is left empty here because refreshCanvas() writes it from the current bitrate.
    c.bitrateRow = row(QString(), c.bitrate);
    connect(c.bitrate, &QSpinBox::valueChanged, this, [&m, canvas](int kbps) {
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).bitrateKbps = kbps; });
    });

    std::vector<std::pair<QString, QVariant>> controls;
    for (RateControl rc : allRateControls)
        controls.emplace_back(rateControlTitle(rc), int(rc));
    c.rateControl = makePicker(controls);
    row(QStringLiteral("Rate control"), c.rateControl);
    connect(c.rateControl, &QComboBox::activated, this, [&m, canvas, picker = c.rateControl](int index) {
        auto rc = RateControl(picker->itemData(index).toInt());
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).rateControl = rc; });
    });

    auto* quality = new QWidget;
    auto* qualityLine = new QHBoxLayout(quality);
    qualityLine->setContentsMargins(0, 0, 0, 0);
    c.quality = new QSlider(Qt::Horizontal);
    // One slider step is 0.05 of quality, from 0.30 to 0.95.
    c.quality->setRange(0, 13);
    // A click beside the handle moves by one step. Qt's default page step of 10 would jump across
    // most of the 14 positions.
    c.quality->setPageStep(1);
    c.quality->setFixedWidth(180);
    c.qualityValue = new QLabel;
    c.qualityValue->setFont(Theme::font(ThemeFont::stat));
    c.qualityValue->setFixedWidth(28);
    c.qualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityLine->addWidget(c.quality);
    qualityLine->addWidget(c.qualityValue);
    c.qualityRow = row(QStringLiteral("Quality"), quality);
    // The step is scaled in whole hundredths and divided once at the end: step 0 gives 0.30, step
    // 9 gives 75 / 100 = 0.75 and step 13 gives 0.95. refreshCanvas() holds the inverse, so the
    // range, this formula and that one have to change together.
    connect(c.quality, &QSlider::valueChanged, this, [&m, canvas](int step) {
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).quality = (30 + 5 * step) / 100.0; });
    });
    c.qualityNote = note(QStringLiteral("Streams keep a ceiling of 1.5× the bitrate above."));

    std::vector<std::pair<QString, QVariant>> keyframes;
    // The interval is stored as a double to match keyframeSeconds, although the choices are whole
    // seconds.
    for (int seconds : {1, 2, 3, 4})
        keyframes.emplace_back(QStringLiteral("%1 s").arg(seconds), double(seconds));
    c.keyframes = makePicker(keyframes);
    row(QStringLiteral("Keyframe interval"), c.keyframes);
    connect(c.keyframes, &QComboBox::activated, this, [&m, canvas, picker = c.keyframes](int index) {
        double seconds = picker->itemData(index).toDouble();
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).keyframeSeconds = seconds; });
    });

    c.bFrames = new QCheckBox(QStringLiteral("B-frames (frame reordering)"));
    wide(c.bFrames);
    connect(c.bFrames, &QCheckBox::toggled, this, [&m, canvas](bool on) {
        m.updateSettings([&](Settings& s) { canvasOf(s, canvas).bFrames = on; });
    });
    return c;
}

// Copies the model to the controls from top to bottom. It can run in the middle of a handler,
// since a write to the model brings its change signal back here.
void OutputSettingsTab::refresh() {
    AppModel& m = model_.model();
    // Locks the form's content while a session exists; the values below are still brought up to
    // date.
    widget()->setEnabled(!m.hasSession());

    // "Custom" is offered only while no preset matches.
    auto match = matchPreset(m.settings().encoding);
    // findData() gives -1 when the entry is absent. Testing that in both directions keeps a
    // repeated refresh from adding "Custom" twice or removing an item that isn't there.
    int custom = preset_->findData(QStringLiteral("custom"));
    if (match && custom >= 0) preset_->removeItem(custom);
    if (!match && custom < 0) preset_->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
    // Comes after the entry was added or removed, because the selection has to be looked up in the
    // final list and removing an item can move the current index.
    showSelection(preset_, QString::fromStdString(m.presetSelection()));
    presetNote_->setVisible(match.has_value());
    if (match)
        presetNote_->setText(
            QString::fromUtf8(presetNote(*match).data(), qsizetype(presetNote(*match).size())));

    refreshCanvas(CanvasID::landscape);
    refreshCanvas(CanvasID::vertical);
    showSelection(policy_, int(m.settings().encoding.policy));
    showSelection(audio_, m.settings().encoding.audioKbps);
    refreshPlanned();
}

void OutputSettingsTab::refreshCanvas(CanvasID canvas) {
    // The call needs this-> because the parameter has the same name as the method that returns the
    // controls.
    const CanvasControls& c = this->canvas(canvas);
    const CanvasOutputSettings& s = model_.model().settings().encoding.canvas(canvas);
    // A size or rate set elsewhere (a profile, the run options) is shown as it is, not as an empty field.
    showSelectionOrAdd(c.resolution, QString::fromStdString(resolutionKey(s.width, s.height)),
                       QString::fromStdString(resolutionTitle(s.width, s.height)));
    showSelectionOrAdd(c.frameRate, s.fps, QStringLiteral("%1 fps").arg(s.fps));
    showValue(c.bitrate, s.bitrateKbps);
    // The label sits in the form beside the spin box and is worded for the current bitrate, so it
    // is rewritten together with the value.
    rowLabel(c.bitrateRow)->setText(QString::fromStdString(streamBitrateLabel(s.bitrateKbps)));
    showSelection(c.rateControl, int(s.rateControl));
    // The slider and its note mean something only under quality rate control. The bitrate row
    // stays visible, because the note's ceiling is worked out from it.
    bool quality = s.rateControl == RateControl::quality;
    c.qualityRow->setVisible(quality);
    c.qualityNote->setVisible(quality);
    {
        // Setting the slider would otherwise emit valueChanged and save the nearest step. A stored
        // 0.72 lands on step 8, so merely showing it would change it to 0.70.
        QSignalBlocker quiet(c.quality);
        // Rounding is needed because 0.05 has no exact binary form: a quotient just below 3 would
        // be cut to 2. The slider clamps values outside its range, so 0.98 gives 14 and shows as
        // 13.
        c.quality->setValue(int(std::lround((s.quality - 0.30) / 0.05)));
    }
    // Uses the stored quality rather than the slider's step, so a value between two steps isn't
    // hidden by the rounding.
    c.qualityValue->setText(QString::number(qualityPercent(s.quality)));
    showSelection(c.keyframes, s.keyframeSeconds);
    showChecked(c.bFrames, s.bFrames);
}

void OutputSettingsTab::refreshPlanned() {
    // A row may be the one whose codec picker is reporting right now: it goes once the report is done.
    while (QLayoutItem* item = plannedRows_->takeAt(0)) {
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // beside the new ones.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt() hands the layout item to the caller. Deleting the item frees only the layout's
        // wrapper, not the widget it held, which is why the two are disposed of separately.
        delete item;
    }
    AppModel& m = model_.model();
    auto encodes = m.plannedEncodes();
    // With nothing planned, one hint takes the place of the rows. It goes into the same layout, so
    // the next refresh clears it like any other row.
    if (encodes.empty()) {
        auto* empty = new QLabel(QStringLiteral("Enable a destination to see its encode."));
        empty->setFont(Theme::font(ThemeFont::caption));
        setLabelRole(empty, QStringLiteral("tertiary"));
        plannedRows_->addWidget(empty);
        return;
    }
    for (const auto& encode : encodes) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(static_cast<int>(Theme::space().s));
        auto* id = new QLabel(QString::fromStdString(encode.profile.id));
        id->setObjectName(QStringLiteral("encodeID"));
        id->setFont(Theme::font(ThemeFont::stat));
        id->setFixedWidth(24);
        setLabelRole(id, QStringLiteral("secondary"));
        row->addWidget(id, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* summary = new QLabel(QString::fromStdString(encode.profile.summary()));
        summary->setFont(Theme::font(ThemeFont::stat));
        texts->addWidget(summary);
        // The separator is added only once there is a name before it, so two names give "A, B" and
        // one gives "A".
        std::string names;
        for (const auto& name : encode.destinations)
            names += (names.empty() ? "" : ", ") + name;
        auto* destinations = new QLabel(QString::fromStdString(names));
        destinations->setObjectName(QStringLiteral("encodeDestinations"));
        destinations->setFont(Theme::font(ThemeFont::caption));
        setLabelRole(destinations, QStringLiteral("tertiary"));
        texts->addWidget(destinations);
        row->addLayout(texts, 1);
        if (encode.canUseHEVC) {
            auto* codec = makePicker({{QStringLiteral("H.264"), int(VideoCodec::h264)},
                                      {QStringLiteral("HEVC"), int(VideoCodec::hevc)}});
            // The picker and the fixed label below share this object name, so code that looks the
            // control up by name must allow for either type.
            codec->setObjectName(QStringLiteral("encodeCodec"));
            codec->setFixedWidth(90);
            showSelection(codec, int(encode.profile.codec));
            // The destination IDs are copied into the handler because the list of encodes is local
            // and gone by the time a choice is made. The codec is set for all of this encode's
            // destinations at once, as they share it.
            connect(codec, &QComboBox::activated, this, [&m, codec, ids = encode.destinationIDs](int index) {
                m.setCodec(VideoCodec(codec->itemData(index).toInt()), ids);
            });
            row->addWidget(codec, 0, Qt::AlignTop);
        } else {
            // With no choice to make, the codec is shown as plain text in the place the picker
            // would have.
            auto* fixed = new QLabel(QStringLiteral("H.264"));
            fixed->setObjectName(QStringLiteral("encodeCodec"));
            fixed->setFont(Theme::font(ThemeFont::caption));
            setLabelRole(fixed, QStringLiteral("tertiary"));
            row->addWidget(fixed, 0, Qt::AlignTop);
        }
        plannedRows_->addWidget(line);
    }
}

} // namespace divezuz::settings
