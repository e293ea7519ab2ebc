/*
 * Lays out the version message and three buttons, and ties each button to the services passed in.
 * No action here closes the sheet: the buttons start an update check, open the download page or
 * ask the program to quit. The statistics, updater, link opener and quit function may each be
 * absent and are checked before use. Return reaches startUpdate as well, through defaultAction.
 */
#include "app/prompts/ForcedUpdateSheet.h"

#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"
#include "app/model/UpdateController.h"
#include "app/model/UsageStatistics.h"
#include "app/prompts/PromptTexts.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace divezuz::prompts {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

// The services are moved into the member first, so the body has to read services_ and not the
// emptied parameter. The message takes its version from the installedVersion argument, not from
// the field of that name in the services.
ForcedUpdateSheet::ForcedUpdateSheet(const UpdateRequirement& requirement,
                                     std::optional<std::string> installedVersion, PromptServices services,
                                     QWidget* parent)
    : PromptSheet(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("forcedUpdate"));
    setWindowTitle(QStringLiteral("Update required"));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    int xl = static_cast<int>(Theme::space().xl);
    column->setContentsMargins(xl, xl, xl, xl);
    column->setSpacing(static_cast<int>(Theme::space().l));
    auto* header = new QHBoxLayout;
    header->setSpacing(static_cast<int>(Theme::space().m));
    auto* icon = new QLabel;
    icon->setPixmap(kit::Icons::pixmap(QStringLiteral("dot.radiowaves.left.and.right"),
                                       Theme::color(ThemeColor::accent), 56, devicePixelRatioF()));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(static_cast<int>(Theme::space().s));
    auto* title = new QLabel(QStringLiteral("Update required"));
    title->setFont(Theme::font(ThemeFont::title));
    words->addWidget(title);
    message_ = new QLabel(
        QString::fromStdString(unsupportedVersionMessage(installedVersion, requirement.minimumVersion)));
    message_->setWordWrap(true);
    message_->setFont(Theme::font(ThemeFont::body));
    live::setRole(message_, QStringLiteral("secondary"));
    words->addWidget(message_);
    header->addLayout(words, 1);
    column->addLayout(header);
    update_ = new kit::PrimaryButton(QStringLiteral("Update Now"), ThemeColor::accentFill,
                                     ThemeColor::onAccent, true);
    connect(update_, &QAbstractButton::clicked, this, &ForcedUpdateSheet::startUpdate);
    column->addWidget(update_);
    auto* row = new QHBoxLayout;
    download_ = new QPushButton(QString::fromStdString(downloadButtonTitle(services_.downloadPage)));
    // A push button in a dialog is auto-default unless told otherwise, and would take Return for
    // itself while focused. With this off the key travels on to the sheet and starts the update;
    // the quit button needs the same.
    download_->setAutoDefault(false);
    connect(download_, &QPushButton::clicked, this, [this] { open(services_.downloadPage); });
    // Without an address there is nothing to open.
    download_->setEnabled(!services_.downloadPage.empty());
    quit_ = new QPushButton(QStringLiteral("Quit Divezuz"));
    quit_->setAutoDefault(false);
    connect(quit_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the check.
        if (services_.quit) services_.quit();
    });
    row->addWidget(download_);
    row->addStretch(1);
    row->addWidget(quit_);
    column->addLayout(row);
}

// The opener from the services wins, which lets the caller decide how links are handled; the
// desktop's handler is the fallback.
void ForcedUpdateSheet::open(const std::string& url) {
    QUrl target(QString::fromStdString(url));
    if (services_.openUrl)
        services_.openUrl(target);
    else
        QDesktopServices::openUrl(target);
}

void ForcedUpdateSheet::startUpdate() {
    // Logged before the choice below, so the tap counts the same whether it leads to the updater
    // or the download page, and whether it came from the button or from Return.
    if (services_.statistics) services_.statistics->log(TelemetryEvent::UpdateNowTapped{});
    // Without an updater the download page is the update.
    if (services_.updates && services_.updates->hasUpdater())
        services_.updates->checkForUpdates();
    else
        open(services_.downloadPage);
}

// Logging here and not in the constructor leaves out a sheet that is built but not shown. Each
// further show event logs again.
void ForcedUpdateSheet::showEvent(QShowEvent* event) {
    PromptSheet::showEvent(event);
    if (services_.statistics) services_.statistics->log(TelemetryEvent::UpdateRequiredShown{});
}

} // namespace divezuz::prompts
