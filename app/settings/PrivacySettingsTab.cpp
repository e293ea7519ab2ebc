/*
 * Ties the privacy choices to three places: streamer mode lives in the model's settings, the
 * sharing choice in the statistics object, and stream keys in the model's key store. Controls
 * write straight to their owner, and refresh() reads the owners again when settings or
 * destinations change. The statistics object may be absent, so code that uses it tests the pointer
 * first, while the model pointer is used without a test and must be set. Removing the keys ends by
 * announcing a destinations change, because views outside this page depend on the store too.
 */
#include "app/settings/PrivacySettingsTab.h"

#include "app/model/AppModel.h"
#include "app/model/UsageStatistics.h"
#include "app/qt/QtAppModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeFont;

// Keeps its own copy of the context, so the handlers can reach it through this for as long as the
// page lives.
PrivacySettingsTab::PrivacySettingsTab(const SettingsContext& context, QWidget* parent)
    : SettingsForm(parent), context_(context) {
    setObjectName(QStringLiteral("privacySettings"));
    AppModel& m = context_.model->model();
    section();
    streamer_ = new QCheckBox(QStringLiteral("Streamer mode (hide URLs and keys everywhere)"));
    wide(streamer_);
    connect(streamer_, &QCheckBox::toggled, this,
            [&m](bool on) { m.updateSettings([&](Settings& s) { s.streamerMode = on; }); });
    // Empty until refresh(), because the text depends on whether the keyring has taken the keys.
    keys_ = note(QString());
    keys_->setObjectName(QStringLiteral("keysNote"));
    note(QStringLiteral(
        "Divezuz contacts its maker's web site to check for updates, the upload test sends random bytes "
        "to a public speed-test service, and usage statistics, while you share them, go to the "
        "usage-statistics service."));

    // The checkbox and its explanation are put in one widget so the form treats them as a single
    // entry, with tighter spacing than between entries.
    auto* usage = new QWidget;
    auto* column = new QVBoxLayout(usage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Theme::space().xs));
    share_ = new QCheckBox(QStringLiteral("Share anonymous usage statistics"));
    column->addWidget(share_);
    connect(share_, &QCheckBox::toggled, this, [this](bool on) {
        // Without a statistics object refresh() disables the checkbox, and this test also covers a
        // toggle made by code.
        if (context_.statistics) context_.statistics->setUserAllows(on);
    });
    auto* line = new QHBoxLayout;
    line->setSpacing(static_cast<int>(Theme::space().xs));
    auto* which =
        new QLabel(QStringLiteral("Which features are used, never your name, email, keys, titles or files."));
    which->setFont(Theme::font(ThemeFont::caption));
    setLabelRole(which, QStringLiteral("secondary"));
    line->addWidget(which, 0, Qt::AlignBaseline);
    policy_ = new QPushButton(QStringLiteral("Privacy Policy"));
    setLabelRole(policy_, QStringLiteral("link"));
    policy_->setFlat(true);
    policy_->setFont(Theme::font(ThemeFont::caption));
    policy_->setCursor(Qt::PointingHandCursor);
    line->addWidget(policy_, 0, Qt::AlignBaseline);
    line->addStretch(1);
    column->addLayout(line);
    connect(policy_, &QPushButton::clicked, this,
            [this] { context_.openUrl(QUrl(QString::fromStdString(context_.privacyPage))); });
    // An empty page address leaves nothing to open, so the button is disabled. This is decided
    // once, when the page is built.
    policy_->setEnabled(!context_.privacyPage.empty());
    wide(usage);

    remove_ = new QPushButton(QStringLiteral("Remove all saved keys"));
    remove_->setObjectName(QStringLiteral("destructive"));
    wide(remove_);
    // The click goes straight to the removal, with no question asked on the way.
    connect(remove_, &QPushButton::clicked, this, &PrivacySettingsTab::removeAllSavedKeys);
    finish();

    connect(context_.model, &qt::QtAppModel::settingsChanged, this, &PrivacySettingsTab::refresh);
    connect(context_.model, &qt::QtAppModel::destinationsChanged, this, &PrivacySettingsTab::refresh);
    refresh();
}

// Walks the destinations the model holds now and passes no value as the key, which clears the
// entry stored under that destination's ID. The destinations themselves stay in the list. The
// change is announced once, after the loop, so listeners look at the store when all the keys are
// gone.
void PrivacySettingsTab::removeAllSavedKeys() {
    AppModel& m = context_.model->model();
    for (const Destination& destination : m.destinations())
        m.keyStore().setKey(std::nullopt, destination.id);
    // The destinations' setup steps read the store: let their views look again.
    context_.model->deliver(ModelChange::destinations);
}

namespace {

QString privacyKeysText(bool keyringRefused) {
    // Said as it is: a key the keyring refused lives in memory until the studio quits.
    if (keyringRefused) {
        return QStringLiteral(
            "The keyring is locked or missing, so the stream keys it refused last only until "
            "you quit; Divezuz writes them nowhere else and saves them in the keyring as "
            "soon as it takes them. Keys go only to the platforms you stream to.");
    }
    return QStringLiteral("Stream keys are stored in your keyring on this computer only and go only to the "
                          "platforms you stream to.");
}

} // namespace

// Reads the three owners afresh. With no statistics object, the sharing box shows unchecked and
// can't be used, rather than suggesting a choice that has nowhere to go.
void PrivacySettingsTab::refresh() {
    keys_->setText(privacyKeysText(context_.model->model().hasUnsavedStreamKeys()));
    showChecked(streamer_, context_.model->model().settings().streamerMode);
    showChecked(share_, context_.statistics && context_.statistics->userAllows());
    share_->setEnabled(context_.statistics != nullptr);
}

} // namespace divezuz::settings
