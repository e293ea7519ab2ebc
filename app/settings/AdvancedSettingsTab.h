#pragma once
/// The Advanced page: what draws the pictures, the developer-tools switch and, with it on, the local test
/// servers: add their destinations (switched off), open their status page, remove them again.

#include "app/settings/SettingsContext.h"
#include "app/settings/SettingsForm.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace divezuz::settings {

class AdvancedSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit AdvancedSettingsTab(const SettingsContext& context, QWidget* parent = nullptr);

    void refresh();
    /// Fetches the directory off the main thread and adds what it lists.
    void addTestDestinations();

    QComboBox* renderer() const { return renderer_; }
    QCheckBox* developerTools() const { return developer_; }
    QWidget* testServers() const { return serversSection_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* statusPageButton() const { return statusPage_; }
    QLabel* testCount() const { return count_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* statusLabel() const { return statusLabel_; }
    bool busy() const { return busy_; }

signals:
    /// A fetch ended (its outcome is in the status line).
    void fetchFinished();

private:
    SettingsContext context_;
    QComboBox* renderer_ = nullptr;
    QCheckBox* developer_ = nullptr;
    QWidget* serversSection_ = nullptr;
    QWidget* servers_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* statusPage_ = nullptr;
    QWidget* countRow_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    std::optional<std::string> status_;
    bool busy_ = false;
};

} // namespace divezuz::settings
