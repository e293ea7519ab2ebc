#pragma once
/// The Hotkeys page: every bindable action in five sections, each row with its shortcut recorder, a
/// clear button and its warning, a search over titles and combinations, and the background note.

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace divezuz::hotkeys {
class GlobalHotkeyCenter;
class HotkeyHost;
} // namespace divezuz::hotkeys
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::settings {

class ShortcutRecorder;
struct HotkeyRow;
struct HotkeySection;

class HotkeysSettingsTab : public QWidget {
    Q_OBJECT
public:
    HotkeysSettingsTab(qt::QtAppModel& model, hotkeys::GlobalHotkeyCenter& center, QWidget* parent = nullptr);
    ~HotkeysSettingsTab() override;

    /// Shows what the host and the centre hold now.
    void refresh();

    QLineEdit* search() const { return search_; }
    const std::vector<HotkeySection>& sections() const { return sections_; }
    /// The row widgets of an action's title, recorder, clear button and warning.
    struct RowView {
        QWidget* row = nullptr;
        QLabel* title = nullptr;
        ShortcutRecorder* recorder = nullptr;
        QToolButton* clear = nullptr;
        QLabel* warning = nullptr;
    };
    const RowView* row(const std::string& title) const;
    QLabel* emptyText() const { return empty_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void fill(RowView& view, const HotkeyRow& row);

    qt::QtAppModel& model_;
    hotkeys::GlobalHotkeyCenter& center_;
    std::unique_ptr<hotkeys::HotkeyHost> host_;
    QLineEdit* search_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<HotkeySection> sections_;
    std::map<std::string, RowView> rows_;
};

} // namespace divezuz::settings
