#pragma once
/// The settings window: a sidebar of the nine tabs and beside it the page of the selected one, made
/// afresh each time its tab is chosen. Follows tab requests the model holds and reports every page
/// shown to usage statistics.

#include "app/settings/SettingsContext.h"

#include <QWidget>

#include <string>

class QListWidget;
class QVBoxLayout;

namespace divezuz::settings {

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    /// Opens on the tab the launch route names.
    explicit SettingsWindow(const SettingsContext& context, QWidget* parent = nullptr);

    const std::string& tab() const { return tab_; }
    /// Selects a tab as the sidebar does; an id that names no tab is ignored.
    void selectTab(const std::string& id);
    QWidget* page() const { return page_; }
    QListWidget* sidebar() const { return sidebar_; }

protected:
    void showEvent(QShowEvent* event) override;
    /// Escape that no field took closes the window, as it does a dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showTab(const std::string& id);
    void paintSymbols();
    void takeRequest();
    QWidget* makePage(const std::string& id);

    SettingsContext context_;
    std::string tab_;
    bool shownOnce_ = false;
    QListWidget* sidebar_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    QWidget* page_ = nullptr;
};

} // namespace divezuz::settings
