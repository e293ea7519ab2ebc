/*
 * Turns the light, dark or match-the-desktop choice into the look of the running application. The
 * setting passed to apply, or else the stored one, is resolved to a dark flag, with the portal's
 * preference deciding for the system setting. The theme gets that flag first, then the style,
 * palette, font and stylesheet are set, and the changed signal goes out last. A change reported by
 * the portal runs the same path with the current setting kept. The stored choice is only read
 * here, so saving it is up to the caller.
 */
#include "app/kit/Appearance.h"

#include "app/kit/DesktopPortal.h"
#include "app/kit/Theme.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QProxyStyle>
#include <QWidget>

namespace divezuz::kit {

namespace {

/// Fusion, without the stock icons Qt puts on dialog buttons: its Cancel disc reads as a red record
/// dot, and the buttons' words say what they do.
class KitStyle : public QProxyStyle {
public:
    KitStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

constexpr std::string_view appearanceKey = "RurezovAppearance";
Appearance* theInstance = nullptr;

// Colours are looked up for the flag passed in, not for whatever appearance the theme currently
// has set.
QPalette paletteFor(bool dark) {
    const Direction& d = Theme::direction();
    auto c = [&](ThemeColor token) { return Theme::color(token, d, dark); };
    QPalette p;
    p.setColor(QPalette::Window, c(ThemeColor::window));
    p.setColor(QPalette::WindowText, c(ThemeColor::text));
    p.setColor(QPalette::Base, c(ThemeColor::card));
    p.setColor(QPalette::AlternateBase, c(ThemeColor::cardRaised));
    p.setColor(QPalette::Text, c(ThemeColor::text));
    p.setColor(QPalette::PlaceholderText, c(ThemeColor::tertiary));
    p.setColor(QPalette::Button, c(ThemeColor::cardRaised));
    p.setColor(QPalette::ButtonText, c(ThemeColor::text));
    p.setColor(QPalette::ToolTipBase, c(ThemeColor::cardRaised));
    p.setColor(QPalette::ToolTipText, c(ThemeColor::text));
    p.setColor(QPalette::Highlight, c(ThemeColor::accentFill));
    p.setColor(QPalette::HighlightedText, c(ThemeColor::onAccent));
    p.setColor(QPalette::Link, c(ThemeColor::accent));
    p.setColor(QPalette::Mid, c(ThemeColor::hairline));
    // Setting a role without a group fills all colour groups, so these disabled colours have to
    // come after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, c(ThemeColor::tertiary));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(ThemeColor::tertiary));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(ThemeColor::tertiary));
    return p;
}

} // namespace

std::string_view toString(AppearanceSetting setting) {
    switch (setting) {
    case AppearanceSetting::system:
        return "system";
    case AppearanceSetting::light:
        return "light";
    case AppearanceSetting::dark:
        return "dark";
    }
    return "system";
}

std::string_view title(AppearanceSetting setting) {
    switch (setting) {
    case AppearanceSetting::system:
        return "Match System";
    case AppearanceSetting::light:
        return "Light";
    case AppearanceSetting::dark:
        return "Dark";
    }
    return "Match System";
}

// Compares against toString, so both directions share one spelling. The match is exact: "dark" is
// found, "Dark" gives none.
std::optional<AppearanceSetting> appearanceSettingFromString(std::string_view text) {
    for (AppearanceSetting setting : allAppearanceSettings) {
        if (toString(setting) == text) {
            return setting;
        }
    }
    return std::nullopt;
}

AppearanceSetting storedAppearance(const UserDefaults& defaults) {
    auto stored = defaults.string(appearanceKey);
    return stored ? appearanceSettingFromString(*stored).value_or(AppearanceSetting::system)
                  : AppearanceSetting::system;
}

bool resolvesDark(AppearanceSetting setting, std::optional<bool> desktopPrefersDark) {
    switch (setting) {
    case AppearanceSetting::light:
        return false;
    case AppearanceSetting::dark:
        return true;
    case AppearanceSetting::system:
        return desktopPrefersDark.value_or(false);
    }
    return false;
}

Appearance::Appearance(UserDefaults& defaults, DesktopPortal* portal, QObject* parent)
    : QObject(parent), defaults_(defaults), portal_(portal) {
    theInstance = this;
    if (portal_) {
        // Runs for a fixed light or dark setting too, because the portal also reports its
        // animation preference through this signal.
        connect(portal_, &DesktopPortal::changed, this, [this] { applyResolved(); });
    }
}

Appearance* Appearance::instance() {
    return theInstance;
}

void Appearance::apply(std::optional<AppearanceSetting> setting) {
    // Only the setting in memory changes; a setting given here overrides the stored one until the
    // next call.
    setting_ = setting.value_or(storedAppearance(defaults_));
    applyResolved();
}

bool Appearance::isDark() const {
    return resolvesDark(setting_, portal_ ? portal_->prefersDark() : std::nullopt);
}

QString Appearance::styleSheetPath(bool dark) {
    return QStringLiteral(":/kit/kit-%1-%2.qss")
        .arg(QString::fromLatin1(toString(Theme::direction().id).data()),
             dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void Appearance::applyResolved() {
    bool dark = isDark();
    // The theme has to be switched before anything below, since the body font and the repainted
    // widgets read from it.
    Theme::setDark(dark);
    // Without a portal, motion is not reduced.
    Theme::setReduceMotion(portal_ && !portal_->animationsEnabled());
    // With no application object, or one without widgets, only the theme flags and the signal take
    // effect.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The application takes ownership of the style and deletes the one it replaces, so each
        // call needs a new object.
        QApplication::setStyle(new KitStyle);
        QApplication::setPalette(paletteFor(dark));
        QApplication::setFont(Theme::font(ThemeFont::body));
        QFile sheet(styleSheetPath(dark));
        if (sheet.open(QIODevice::ReadOnly)) {
            app->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        }
        // Kit views paint straight from the theme: make every one of them draw again.
        for (QWidget* widget : QApplication::allWidgets()) {
            widget->update();
        }
    }
    // Sent last, so receivers see the finished look, and sent even when the dark flag stayed the
    // same.
    emit changed();
}

} // namespace divezuz::kit
