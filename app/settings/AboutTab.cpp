/*
 * Builds the About page as one centred column and ties its updates box to the update controller,
 * which may be absent. The constructor creates the widgets once; afterwards only the updates box
 * changes. refreshUpdates reads the controller's state into the box, at the end of construction
 * and again after each flip of the automatic switch. The version line is put together by two free
 * functions, one choosing the build text and one formatting it.
 */
#include "app/settings/AboutTab.h"

#include "app/BuildVersion.h"

#include "app/kit/Icons.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/model/UpdateController.h"
#include "app/settings/SettingsForm.h"
#include "platform/foundation/BundleInfo.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

QString versionLine(const std::optional<std::string>& version, const std::optional<std::string>& build) {
    QString line =
        QStringLiteral("Version %1").arg(QString::fromStdString(version.value_or(kProjectVersion)));
    // An empty build counts as no build, so the line never ends in "()".
    if (build && !build->empty()) line += QStringLiteral(" (%1)").arg(QString::fromStdString(*build));
    return line;
}

std::optional<std::string> buildLine(const std::optional<std::string>& bundleBuild) {
    // Tests the first character, so an empty description falls through to bundleBuild. The pointer
    // itself must not be null.
    if (*kGitDescribe) return std::string(kGitDescribe);
    return bundleBuild;
}

namespace {

// The label is made without a parent; the layout it is added to gives it one. An empty role leaves
// the label's role unset.
QLabel* text(const QString& content, ThemeFont font, const QString& role = {}) {
    auto* label = new QLabel(content);
    label->setFont(Theme::font(font));
    label->setAlignment(Qt::AlignHCenter);
    if (!role.isEmpty()) setLabelRole(label, role);
    return label;
}

} // namespace

AboutTab::AboutTab(const SettingsContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("aboutSettings"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(static_cast<int>(Theme::space().m));
    // This stretch and the equal one at the end of the column share the spare height, which keeps
    // the content vertically centred.
    column->addStretch(1);

    auto* icon = new QLabel;
    icon->setPixmap(kit::Icons::pixmap(QStringLiteral("dot.radiowaves.left.and.right"),
                                       Theme::color(ThemeColor::accent), 72, devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    // An alpha of 102 out of 255 makes the black shadow 40 percent opaque.
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    icon->setGraphicsEffect(shadow);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("Divezuz"), ThemeFont::title));
    const BundleInfo& bundle = BundleInfo::main();
    // buildLine runs first, so a git description takes the place of the bundle's build before
    // versionLine puts it in parentheses.
    version_ = text(versionLine(bundle.configured("version"), buildLine(bundle.configured("build"))),
                    ThemeFont::stat, QStringLiteral("secondary"));
    column->addWidget(version_);
    column->addWidget(text(QStringLiteral("Live everywhere at once, from one computer."), ThemeFont::body,
                           QStringLiteral("secondary")));
    auto* trademarks =
        text(QStringLiteral("YouTube, Twitch, Kick, TikTok, Instagram and Facebook are trademarks of "
                            "their respective owners. Their marks appear only to identify where you "
                            "stream; Divezuz is not affiliated with or endorsed by them. Brand icons "
                            "drawn for Divezuz."),
             ThemeFont::caption, QStringLiteral("tertiary"));
    trademarks->setWordWrap(true);
    int xxl = static_cast<int>(Theme::space().xxl);
    trademarks->setContentsMargins(xxl, 0, xxl, 0);
    column->addWidget(trademarks);
    support_ = new QPushButton(QString::fromStdString(context_.supportEmail));
    setLabelRole(support_, QStringLiteral("link"));
    support_->setFlat(true);
    support_->setCursor(Qt::PointingHandCursor);
    connect(support_, &QPushButton::clicked, this, [this] {
        context_.openUrl(QUrl(QStringLiteral("mailto:") + QString::fromStdString(context_.supportEmail)));
    });
    column->addWidget(support_, 0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("© 2026 Maridel"), ThemeFont::caption, QStringLiteral("tertiary")));

    // The updates box: the automatic-check switch, what the last check said, and a check now.
    auto* box = new kit::Surface(kit::SurfaceLevel::card);
    auto* boxColumn = new QVBoxLayout(box);
    int m = static_cast<int>(Theme::space().m);
    boxColumn->setContentsMargins(m, m, m, m);
    automatic_ = new QCheckBox(QStringLiteral("Check for updates automatically"));
    boxColumn->addWidget(automatic_);
    updatesText_ = new QLabel;
    updatesText_->setWordWrap(true);
    updatesText_->setFont(Theme::font(ThemeFont::caption));
    setLabelRole(updatesText_, QStringLiteral("secondary"));
    boxColumn->addWidget(updatesText_);
    checkNow_ = new QPushButton(QStringLiteral("Check Now"));
    boxColumn->addWidget(checkNow_, 0, Qt::AlignLeft);
    // Reading the state back after the write makes the switch show what the controller holds, not
    // merely what was clicked. Without a controller the click is undone at once.
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        if (context_.updates) context_.updates->setAutomaticChecks(on);
        refreshUpdates();
    });
    connect(checkNow_, &QPushButton::clicked, this, [this] {
        if (context_.updates) context_.updates->checkForUpdates();
    });
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(xxl, static_cast<int>(Theme::space().s), xxl, 0);
    boxRow->addWidget(box);
    column->addLayout(boxRow);
    column->addStretch(1);
    // Has to come after the box is built, since it uses automatic_, checkNow_ and updatesText_.
    refreshUpdates();
}

// Tells two cases apart: with no controller the text says updates are off, while a controller that
// has no updater still supplies its own text. In both cases the switch is unchecked and both
// controls are disabled.
void AboutTab::refreshUpdates() {
    bool available = context_.updates && context_.updates->hasUpdater();
    // Without the blocker, setChecked could emit toggled, whose handler would write the displayed
    // value to the controller and call this method again. It lasts until the method returns.
    QSignalBlocker quiet(automatic_);
    automatic_->setChecked(available && context_.updates->automaticChecks());
    automatic_->setEnabled(available);
    checkNow_->setEnabled(available);
    updatesText_->setText(context_.updates ? QString::fromStdString(context_.updates->boxText(Date::now()))
                                           : QStringLiteral("Updates are off in development builds."));
}

void AboutTab::paintEvent(QPaintEvent*) {
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before paintEvent returns, as Qt requires. Child widgets draw over the fill.
    QPainter(this).fillRect(rect(), Theme::color(ThemeColor::window));
}

} // namespace divezuz::settings
