#pragma once
/// The desktop's appearance settings through the settings portal on the session bus: the dark
/// preference and whether animations are on. Without a portal both keep their defaults.

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace divezuz::kit {

class DesktopPortal : public QObject {
    Q_OBJECT
public:
    explicit DesktopPortal(QObject* parent = nullptr);

    /// True when the desktop prefers dark; none when it states no preference or no portal answers.
    std::optional<bool> prefersDark() const { return prefersDark_; }

    /// GNOME's "enable-animations"; true when nobody says otherwise.
    bool animationsEnabled() const { return animations_; }

    /// Reads a value of the "color-scheme" setting: 1 prefers dark, 2 prefers light, others none.
    static std::optional<bool> darkFromColorScheme(const QVariant& value);

signals:
    void changed();

private slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    QVariant read(const QString& ns, const QString& key) const;

    std::optional<bool> prefersDark_;
    bool animations_ = true;
};

} // namespace divezuz::kit
