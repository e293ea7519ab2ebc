#pragma once
/// The control that assigns one key combination to one hotkey action: shows the current combination,
/// and after a click takes the next key press as the new one (bare Delete clears, bare Escape cancels).
/// While it listens it owns the hotkey centre's recording, so the global hotkeys stay quiet.

#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "platform/foundation/Uuid.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace divezuz::hotkeys {
class GlobalHotkeyCenter;
}

namespace divezuz::settings {

class ShortcutRecorder : public QAbstractButton {
    Q_OBJECT
public:
    using OnChange = std::function<void(std::optional<KeyCombo>)>;

    ShortcutRecorder(std::optional<KeyCombo> combo, QString label, hotkeys::GlobalHotkeyCenter& center,
                     OnChange onChange, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    /// The caller's combination changed (after `onChange`, or elsewhere).
    void setCombo(std::optional<KeyCombo> combo);
    const std::optional<KeyCombo>& combo() const { return combo_; }
    bool isRecording() const;
    /// What the face reads now.
    QString faceText() const;
    /// The click: starts listening, or stops without a report.
    void toggleCapture();

    QSize sizeHint() const override { return {148, 24}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ownerChanged();
    void refreshTexts();

    std::optional<KeyCombo> combo_;
    QString label_;
    hotkeys::GlobalHotkeyCenter& center_;
    OnChange onChange_;
    Uuid token_ = Uuid::random();
    bool listening_ = false;
    bool hover_ = false;
};

} // namespace divezuz::settings
