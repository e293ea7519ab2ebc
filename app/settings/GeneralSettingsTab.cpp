/*
 * Shows and edits the appearance, the orientation and the scene change. The appearance lives in
 * the preferences and goes through chooseAppearance(), while the other two are handed straight to
 * the model. The constructor builds the controls empty or unselected, and refresh() alone decides
 * what they show, reading the preferences and the model afresh each time. It runs once at the end
 * of construction and again on each of the three model signals connected there.
 */
#include "app/settings/GeneralSettingsTab.h"

#include "app/kit/Appearance.h"
#include "app/model/AppModel.h"
#include "app/model/UsageStatistics.h"
#include "app/qt/QtAppModel.h"
#include "platform/foundation/UserDefaults.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace divezuz::settings {

namespace {
// chooseAppearance() writes under this key and refresh() reads it, so a changed key would make
// earlier choices unreachable.
constexpr std::string_view appearanceKey = "RurezovAppearance";
}

GeneralSettingsTab::GeneralSettingsTab(const SettingsContext& context, QWidget* parent)
    : SettingsForm(parent), context_(context) {
    setObjectName(QStringLiteral("generalSettings"));
    // The model in the context is required and used unchecked, whereas the preferences, the
    // appearance and the statistics may each be null and are tested before use.
    AppModel& m = context_.model->model();

    section(QStringLiteral("Appearance"));
    auto* segments = new QWidget;
    auto* line = new QHBoxLayout(segments);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    appearance_ = new QButtonGroup(this);
    appearance_->setExclusive(true);
    for (auto setting : kit::allAppearanceSettings) {
        auto* segment = new QPushButton(QString::fromUtf8(kit::title(setting).data()));
        segment->setCheckable(true);
        // The raw text travels with the button: the click handler passes it on and refresh()
        // compares it with the stored one. The visible title plays no part in either.
        segment->setProperty("raw", QString::fromUtf8(kit::toString(setting).data()));
        appearance_->addButton(segment);
        line->addWidget(segment);
    }
    row(QStringLiteral("Appearance"), segments);
    // buttonClicked reports clicks but not setChecked(), so refresh() can move the selection
    // without storing anything.
    connect(appearance_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { chooseAppearance(button->property("raw").toString()); });
    note(QStringLiteral(
        "The preview always sits on a dark stage, so you judge the picture the way viewers see it."));

    section(QStringLiteral("Show"));
    orientation_ = makePicker({{QStringLiteral("Landscape 16:9"), int(CanvasID::landscape)},
                               {QStringLiteral("Portrait 9:16"), int(CanvasID::vertical)}});
    row(QStringLiteral("Orientation"), orientation_);
    connect(orientation_, &QComboBox::activated, this,
            [this, &m](int index) { m.setOrientation(CanvasID(orientation_->itemData(index).toInt())); });
    blocked_ = note({});
    // Each entry's data is its duration in milliseconds, with 0 for the cut. The handler sends
    // that number to the model, and refresh() uses it to find the entry again.
    transition_ = makePicker({{QStringLiteral("Cut"), 0},
                              {QStringLiteral("Fade 0.3 s"), 300},
                              {QStringLiteral("Fade 0.6 s"), 600},
                              {QStringLiteral("Fade 1 s"), 1000}});
    row(QStringLiteral("Scene change"), transition_);
    transitionNote_ = note({});
    transitionNote_->setObjectName(QStringLiteral("sceneChangeNote"));
    connect(transition_, &QComboBox::activated, this, [this, &m](int index) {
        m.setTransitionDuration(transition_->itemData(index).toInt());
        // The report says that the setting changed but carries nullopt in place of the chosen
        // duration.
        if (context_.statistics)
            context_.statistics->settingChanged(TelemetrySetting::sceneTransition, std::nullopt);
    });
    finish();

    // refresh() draws on the settings, the collection's current transition and the message that
    // blocks switching, so it listens to more than settingsChanged.
    connect(context_.model, &qt::QtAppModel::settingsChanged, this, &GeneralSettingsTab::refresh);
    connect(context_.model, &qt::QtAppModel::collectionChanged, this, &GeneralSettingsTab::refresh);
    connect(context_.model, &qt::QtAppModel::sessionChanged, this, &GeneralSettingsTab::refresh);
    refresh();
}

void GeneralSettingsTab::chooseAppearance(const QString& raw) {
    std::string text = raw.toStdString();
    if (context_.defaults) {
        // Choosing what is already stored ends here, with nothing applied or reported. With
        // nothing stored yet the comparison is false even for "system", so a first explicit choice
        // of it is still written and reported.
        if (context_.defaults->string(appearanceKey) == text) return;
        (void)context_.defaults->setString(appearanceKey, text);
    }
    if (context_.appearance) context_.appearance->apply(kit::appearanceSettingFromString(text));
    if (context_.statistics)
        context_.statistics->settingChanged(TelemetrySetting::appearance,
                                            TelemetrySettingValue::appearance(text));
    refresh();
}

void GeneralSettingsTab::refresh() {
    AppModel& m = context_.model->model();
    // Without preferences, or with nothing stored in them, the page shows "system".
    std::string stored = context_.defaults ? context_.defaults->string(appearanceKey).value_or("system")
                                           : std::string("system");
    // An unknown stored text selects no segment, which an exclusive group would not allow.
    appearance_->setExclusive(false);
    for (QAbstractButton* segment : appearance_->buttons()) {
        QSignalBlocker quiet(segment);
        segment->setChecked(segment->property("raw").toString().toStdString() == stored);
    }
    appearance_->setExclusive(true);
    showSelection(orientation_, int(m.settings().orientation));
    // One message drives three things: while there is one, the picker is disabled and the text
    // appears below it; without one, the picker is enabled and the label hidden.
    auto message = m.switchingBlockedMessage();
    orientation_->setEnabled(!message);
    blocked_->setVisible(message.has_value());
    blocked_->setText(QString::fromStdString(message.value_or("")));
    const TransitionSpec& current = m.collection().transitions.current;
    // The choices are a cut and fades: a slide, wipe or stinger in use selects none of them, even one
    // that lasts as long as a fade offered here, and neither does a fade of another length. The field
    // names the transition rather than standing empty, and where the others are chosen is said.
    const bool offered = current.kind == TransitionKind::cut || current.kind == TransitionKind::fade;
    // The entry's data must equal the duration exactly: a fade of 300 ms selects "Fade 0.3 s", one
    // of 450 ms finds no entry. The -1 matches none of 0, 300, 600 and 1000.
    showSelection(transition_, offered ? int(m.transitionDurationMs()) : -1);
    // Qt draws the placeholder only while no entry is current, so it can be set every time without
    // hiding a selection.
    transition_->setPlaceholderText(QString::fromStdString(current.label()));
    transitionNote_->setVisible(!offered);
    transitionNote_->setText(QStringLiteral("%1 is set under Scene ▸ Transition; choosing here replaces it.")
                                 .arg(QString::fromUtf8(displayName(current.kind).data(),
                                                        qsizetype(displayName(current.kind).size()))));
}

} // namespace divezuz::settings
