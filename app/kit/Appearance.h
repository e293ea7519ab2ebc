#pragma once
/// The application's appearance: the stored choice (match the desktop, light, dark) and applying it to
/// every window at once through the Fusion style, our palette and the direction's stylesheet.

#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {
class UserDefaults;
}

namespace divezuz::kit {

class DesktopPortal;

enum class AppearanceSetting { system, light, dark };

inline constexpr std::array<AppearanceSetting, 3> allAppearanceSettings{
    AppearanceSetting::system, AppearanceSetting::light, AppearanceSetting::dark};

std::string_view toString(AppearanceSetting setting);
/// "Match System", "Light", "Dark".
std::string_view title(AppearanceSetting setting);
std::optional<AppearanceSetting> appearanceSettingFromString(std::string_view text);

/// The stored choice: "light" and "dark" as such, anything else (missing, "system", unknown) system.
AppearanceSetting storedAppearance(const UserDefaults& defaults);

/// Whether a setting draws dark, given what the desktop prefers (none: light).
bool resolvesDark(AppearanceSetting setting, std::optional<bool> desktopPrefersDark);

class Appearance : public QObject {
    Q_OBJECT
public:
    /// `defaults` holds "RurezovAppearance" and must outlive this object; the portal is optional.
    explicit Appearance(UserDefaults& defaults, DesktopPortal* portal = nullptr, QObject* parent = nullptr);

    /// The one instance the application made, if any.
    static Appearance* instance();

    /// Applies `setting`, or the stored one when none is given.
    void apply(std::optional<AppearanceSetting> setting = std::nullopt);

    AppearanceSetting setting() const { return setting_; }
    bool isDark() const;

    /// The stylesheet resource for the current direction and the given appearance.
    static QString styleSheetPath(bool dark);

signals:
    void changed();

private:
    void applyResolved();

    UserDefaults& defaults_;
    DesktopPortal* portal_;
    AppearanceSetting setting_ = AppearanceSetting::system;
};

} // namespace divezuz::kit
