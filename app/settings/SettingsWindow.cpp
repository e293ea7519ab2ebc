/*
 * Builds a window with a list of tabs on the left and one live page on the right, and swaps the
 * page when the tab changes. A change comes from a click in the list, from a request held in the
 * model or from a caller of selectTab, and ends in showTab, which alone writes tab_ and page_.
 * selectTab adds the check for unknown ids and the usage report; the constructor calls showTab
 * directly, so the first report waits for showEvent.
 */
#include "app/settings/SettingsWindow.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/AboutTab.h"
#include "app/settings/AdvancedSettingsTab.h"
#include "app/settings/AudioSettingsTab.h"
#include "app/settings/GeneralSettingsTab.h"
#include "app/settings/HotkeysSettingsTab.h"
#include "app/settings/OutputSettingsTab.h"
#include "app/settings/PrivacySettingsTab.h"
#include "app/settings/RecordingSettingsTab.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsTabs.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

SettingsWindow::SettingsWindow(const SettingsContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context.completed()) {
    setObjectName(QStringLiteral("settings"));
    setFixedSize(880, 620);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* side = new TokenFill(ThemeColor::panel);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, static_cast<int>(Theme::space().s), 0, 0);
    sidebar_ = new QListWidget;
    sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setFont(Theme::font(ThemeFont::body));
    sidebar_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    sidebar_->setIconSize(QSize(16, 16));
    // Each row carries its tab id in UserRole, because the title is only for display; clicks and
    // showTab find the tab by that id. Rows are added in the order of settingsTabs(), and
    // paintSymbols relies on a row number being an index into it.
    for (const auto& tab : settingsTabs()) {
        auto* item = new QListWidgetItem(qs(tab.title), sidebar_);
        item->setData(Qt::UserRole, qs(tab.id));
        item->setSizeHint(QSize(0, 28));
    }
    sideColumn->addWidget(sidebar_);
    paintSymbols();
    side->setMinimumWidth(180);
    side->setMaximumWidth(220);
    side->setFixedWidth(190);
    columns->addWidget(side);

    auto* detail = new TokenFill(ThemeColor::window);
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detail, 1);

    // A click on empty space selects no row: the tab stays, so one is always selected.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        auto selected = sidebar_->selectedItems();
        if (selected.isEmpty()) {
            // With the current id the page is kept, and showTab only puts the selection back on
            // its row.
            showTab(tab_);
            return;
        }
        selectTab(selected.front()->data(Qt::UserRole).toString().toStdString());
    });
    connect(context_.model, &qt::QtAppModel::viewChanged, this, [this] {
        // A request that arrives while the window is hidden stays in the model until showEvent
        // takes it.
        if (isVisible()) takeRequest();
    });

    showTab(initialSettingsTab(context_.model->model().launch().route));
}

// Reports the opening tab on the first show only. shownOnce_ is set before takeRequest, so a
// request that switches tabs during that same first show is reported as well, after the opening
// tab.
void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (context_.screenViewed) context_.screenViewed(telemetryScreen(tab_));
    }
    takeRequest();
}

// The theme's symbols come in one grey; drawn in the text colour they read in both appearances.
void SettingsWindow::paintSymbols() {
    const auto& tabs = settingsTabs();
    // Bounded by both counts, so neither the list nor the table is read past its end.
    for (int row = 0; row < sidebar_->count() && row < int(tabs.size()); ++row) {
        const QString symbol = qs(tabs[std::size_t(row)].symbol);
        QIcon icon(kit::Icons::pixmap(symbol, Theme::color(ThemeColor::text), 16, devicePixelRatioF()));
        // On the selected row, in the selection's own text colour.
        icon.addPixmap(kit::Icons::pixmap(symbol, sidebar_->palette().color(QPalette::HighlightedText), 16,
                                          devicePixelRatioF()),
                       QIcon::Selected);
        sidebar_->item(row)->setIcon(icon);
    }
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are pixmaps with their colours drawn in, so a new palette or style reaches them
    // only when they are painted again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) paintSymbols();
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be exactly none: Shift+Escape goes on to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::takeRequest() {
    AppModel& m = context_.model->model();
    auto request = m.settingsPane();
    if (!request) return;
    // Consumed once, whether or not it names a tab.
    m.setSettingsPane(std::nullopt);
    // The request is already cleared here, so a viewChanged raised while the page changes finds
    // nothing to take and returns early.
    selectTab(tabAfterRequest(tab_, request));
}

// Choosing the current tab again only restores the row's selection and is not reported; an unknown
// id changes nothing. A switch made before the first show is not reported here either, since
// showEvent reports whichever tab is current by then.
void SettingsWindow::selectTab(const std::string& id) {
    if (id == tab_) {
        showTab(id);
        return;
    }
    bool known = false;
    for (const auto& tab : settingsTabs())
        known = known || tab.id == id;
    if (!known) return;
    showTab(id);
    if (context_.screenViewed && shownOnce_) context_.screenViewed(telemetryScreen(tab_));
}

void SettingsWindow::showTab(const std::string& id) {
    // The test of page_ makes the first call build a page whatever the id.
    bool changed = id != tab_ || !page_;
    tab_ = id;
    setWindowTitle(QStringLiteral("Settings — ") + qs(settingsTitle(tab_)));
    for (int row = 0; row < sidebar_->count(); ++row) {
        QListWidgetItem* item = sidebar_->item(row);
        if (item->data(Qt::UserRole).toString().toStdString() == tab_ && !item->isSelected()) {
            // Unblocked, the selection signal would lead back into showTab. On the first call,
            // with page_ still null, that would build a page twice.
            QSignalBlocker quiet(sidebar_);
            sidebar_->setCurrentItem(item);
        }
    }
    if (!changed) return;
    if (page_) {
        page_->hide();
        // Deletion waits for the event loop, so a handler of the old page that is still on the
        // stack can finish.
        page_->deleteLater();
    }
    page_ = makePage(tab_);
    // The layout reparents the page to the detail panel, which owns it from then on.
    detail_->addWidget(page_);
    page_->show();
}

// Returns a new page on each call. "accounts" without a page factory gives an empty panel;
// "hotkeys" without context_.hotkeys, like an id matched by no line here, falls through to the
// general page.
QWidget* SettingsWindow::makePage(const std::string& id) {
    qt::QtAppModel& model = *context_.model;
    if (id == "output") return new OutputSettingsTab(model);
    if (id == "audio") return new AudioSettingsTab(model, context_.outputDevices);
    if (id == "recording") return new RecordingSettingsTab(model);
    if (id == "accounts") {
        if (context_.accountsPage) return context_.accountsPage();
        auto* empty = new TokenFill(ThemeColor::window);
        empty->setObjectName(QStringLiteral("accountsSettings"));
        return empty;
    }
    if (id == "privacy") return new PrivacySettingsTab(context_);
    if (id == "advanced") return new AdvancedSettingsTab(context_);
    if (id == "about") return new AboutTab(context_);
    if (id == "hotkeys" && context_.hotkeys) return new HotkeysSettingsTab(model, *context_.hotkeys);
    return new GeneralSettingsTab(context_);
}

} // namespace divezuz::settings
