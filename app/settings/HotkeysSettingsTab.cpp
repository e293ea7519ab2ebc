/*
 * Shows the rows made by hotkeySections() with a search field, a shortcut recorder and a clear
 * button for each. Every change meets in refresh(): it gathers bindings, targets, failures and the
 * search text, computes the sections and compares them with those on screen. If the list of rows
 * is the same, fill() updates the existing widgets; otherwise rebuild() replaces them all and
 * fills the new ones. Edits go the other way, through the host's setCombo(). The map rows_ ties
 * both paths together, keyed by section title, a slash and row title.
 */
#include "app/settings/HotkeysSettingsTab.h"

#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/hotkeys/ModelHotkeyHost.h"
#include "app/kit/Icons.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/HotkeyRows.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/ShortcutRecorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Layouts take whole pixels, and the cast drops any fraction: 7.5 becomes 7.
int space(double token) {
    return static_cast<int>(token);
}

// Describes which rows there are and in what order, leaving out combinations and warnings. A new
// shortcut therefore keeps the shape, while a renamed scene, an added layer or a narrower search
// changes it.
std::vector<std::pair<std::string, HotkeyAction>> rowShape(const std::vector<HotkeySection>& sections) {
    std::vector<std::pair<std::string, HotkeyAction>> shape;
    for (const auto& section : sections)
        for (const auto& row : section.rows)
            shape.emplace_back(section.title + "/" + row.title, row.action);
    return shape;
}

/// The clear symbol, or a drawn cross where the icon theme has none.
void setClearFace(QToolButton* button) {
    QIcon icon = kit::Icons::icon(QStringLiteral("xmark.circle.fill"));
    if (icon.isNull())
        button->setText(QStringLiteral("✕"));
    else
        button->setIcon(icon);
}

} // namespace

HotkeysSettingsTab::HotkeysSettingsTab(qt::QtAppModel& model, hotkeys::GlobalHotkeyCenter& center,
                                       QWidget* parent)
    : QWidget(parent), model_(model), center_(center),
      host_(std::make_unique<hotkeys::ModelHotkeyHost>(model.model())) {
    setObjectName(QStringLiteral("hotkeysSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new TokenFill(ThemeColor::card);
    bar->setFixedHeight(26);
    auto* barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(space(Theme::space().s), 0, space(Theme::space().s), 0);
    barLine->setSpacing(space(Theme::space().xs) + 2);
    auto* glass = new QLabel;
    glass->setPixmap(
        kit::Icons::pixmap(QStringLiteral("magnifyingglass"), Theme::color(ThemeColor::tertiary), 14));
    barLine->addWidget(glass);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search hotkeys"));
    search_->setAccessibleName(QStringLiteral("Search hotkeys"));
    search_->setFrame(false);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    search_->setFont(Theme::font(ThemeFont::body));
    barLine->addWidget(search_, 1);
    clearSearch_ = new QToolButton;
    clearSearch_->setAutoRaise(true);
    setClearFace(clearSearch_);
    clearSearch_->setAccessibleName(QStringLiteral("Clear search"));
    barLine->addWidget(clearSearch_);
    // Clearing needs no handler of its own: the emptied field emits textChanged, which runs
    // refresh().
    connect(clearSearch_, &QToolButton::clicked, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, this, &HotkeysSettingsTab::refresh);
    auto* barHolder = new QWidget;
    auto* barMargins = new QVBoxLayout(barHolder);
    barMargins->setContentsMargins(space(Theme::space().l), space(Theme::space().m), space(Theme::space().l),
                                   space(Theme::space().s));
    barMargins->addWidget(bar);
    column->addWidget(barHolder);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport, which matters because the horizontal
    // scroll bar is switched off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new TokenFill(ThemeColor::window);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, space(Theme::space().s));
    list_->setSpacing(0);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);
    empty_ = new QLabel;
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(Theme::font(ThemeFont::body));
    setLabelRole(empty_, QStringLiteral("secondary"));
    // The list and this label have the same stretch, and refresh() shows one of them at a time, so
    // whichever is visible fills the space above the footer.
    column->addWidget(empty_, 1);

    auto* footer = new QLabel(QStringLiteral(
        "On an X11 desktop hotkeys work while Divezuz is in the background, with nothing to allow. In a "
        "Wayland session they work while a Divezuz window is active."));
    footer->setWordWrap(true);
    footer->setFont(Theme::font(ThemeFont::body));
    setLabelRole(footer, QStringLiteral("secondary"));
    footer->setContentsMargins(space(Theme::space().l), space(Theme::space().s), space(Theme::space().l),
                               space(Theme::space().s));
    column->addWidget(footer);

    // What refresh() gathers can change while the page is open, by an edit elsewhere in the model
    // or by a registration that fails, so each source triggers it.
    connect(&model_, &qt::QtAppModel::settingsChanged, this, &HotkeysSettingsTab::refresh);
    connect(&model_, &qt::QtAppModel::collectionChanged, this, &HotkeysSettingsTab::refresh);
    connect(&center_, &hotkeys::GlobalHotkeyCenter::registrationFailuresChanged, this,
            &HotkeysSettingsTab::refresh);
    connect(&center_, &hotkeys::GlobalHotkeyCenter::suspendCountChanged, this, &HotkeysSettingsTab::refresh);
    // There are no rows yet, so this first call goes through rebuild().
    refresh();
}

// Defined here, where ModelHotkeyHost is a complete type, as the unique_ptr needs in order to
// delete it.
HotkeysSettingsTab::~HotkeysSettingsTab() = default;

void HotkeysSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen refreshes every registration and its failure text, unless a recorder holds
    // the keyboard.
    if (center_.suspendCount() < 1) {
        center_.unregisterHotkeys();
        center_.registerHotkeys();
    }
}

void HotkeysSettingsTab::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(ThemeColor::window));
}

// Compares with the tooltip because the visible text may be shortened. The section is not part of
// the search, so a title found in two sections yields whichever comes first in the map. The
// pointer leads into rows_ and is good only until the next rebuild(); a title with no row gives
// nullptr.
const HotkeysSettingsTab::RowView* HotkeysSettingsTab::row(const std::string& title) const {
    for (const auto& [key, view] : rows_)
        if (view.title && view.title->toolTip().toStdString() == title) return &view;
    return nullptr;
}

void HotkeysSettingsTab::refresh() {
    HotkeyRowsInput input;
    input.bindings = host_->hotkeyBindings();
    input.targets = host_->hotkeyActions();
    input.menuShortcuts = host_->menuShortcuts();
    input.registrationFailures = center_.registrationFailures();
    input.query = search_->text().toStdString();
    auto sections = hotkeySections(input);
    clearSearch_->setVisible(!search_->text().isEmpty());
    // Has to be worked out before the move below replaces the old sections. Recording a shortcut
    // gives equal shapes and an update in place; typing a search that drops one row gives
    // different shapes and a rebuild.
    bool sameShape = rowShape(sections) == rowShape(sections_) && !rows_.empty() == !sections.empty();
    sections_ = std::move(sections);
    // Rows are updated in place while their list stays the same, so a recorder that listens keeps listening.
    if (!sameShape || rows_.empty()) {
        rebuild();
    } else {
        // Equal shapes mean equal keys, so at() finds a view for every row here. It would throw
        // for a key that rebuild() had not entered.
        for (const auto& section : sections_)
            for (const auto& row : section.rows)
                fill(rows_.at(section.title + "/" + row.title), row);
    }
    // An empty result swaps the list for the message. The message text is set even while hidden.
    scroll_->setVisible(!sections_.empty());
    empty_->setVisible(sections_.empty());
    empty_->setText(QString::fromStdString(noMatchText(search_->text().toStdString())));
}

void HotkeysSettingsTab::rebuild() {
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The stretch at the end has no widget and loses only its item.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, because the widget may be the one whose signal
            // led here. Hiding it at once keeps the old row from showing among the new ones until
            // then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The views hold plain pointers to the widgets just given up, so they must go before anything
    // can look one up.
    rows_.clear();
    int l = space(Theme::space().l);
    for (const auto& section : sections_) {
        auto* header = new QLabel(QString::fromStdString(section.title));
        header->setFont(Theme::font(ThemeFont::label));
        setLabelRole(header, QStringLiteral("secondary"));
        header->setFixedHeight(28);
        header->setContentsMargins(l, 0, l, 0);
        header->setAccessibleName(header->text());
        list_->addWidget(header);
        for (const auto& row : section.rows) {
            RowView view;
            view.row = new QWidget;
            auto* rowColumn = new QVBoxLayout(view.row);
            rowColumn->setContentsMargins(l, 0, l, 0);
            rowColumn->setSpacing(0);
            auto* line = new QHBoxLayout;
            line->setSpacing(space(Theme::space().s));
            view.title = new QLabel;
            view.title->setFont(Theme::font(ThemeFont::body));
            view.title->setMinimumWidth(80);
            view.title->setFixedHeight(30);
            line->addWidget(view.title, 1);
            // Copied, since the handlers live as long as the row's widgets while sections_ is
            // replaced at every refresh().
            HotkeyAction action = row.action;
            // The recorder and the clear button share this one path to the host; the button passes
            // nullopt to remove the combination.
            auto change = [this, action](std::optional<KeyCombo> combo) {
                host_->setCombo(combo, action, center_);
            };
            view.recorder =
                new ShortcutRecorder(row.combo, QString::fromStdString(row.title), center_, change);
            line->addWidget(view.recorder);
            view.clear = new QToolButton;
            view.clear->setAutoRaise(true);
            view.clear->setFixedSize(22, 30);
            setClearFace(view.clear);
            view.clear->setToolTip(QStringLiteral("Clear shortcut"));
            view.clear->setAccessibleName(
                QStringLiteral("Clear shortcut for %1").arg(QString::fromStdString(row.title)));
            connect(view.clear, &QToolButton::clicked, this, [change] { change(std::nullopt); });
            line->addWidget(view.clear);
            rowColumn->addLayout(line);
            view.warning = new QLabel;
            view.warning->setFont(Theme::font(ThemeFont::body));
            view.warning->setFixedHeight(16);
            setLabelRole(view.warning, QStringLiteral("warn"));
            rowColumn->addWidget(view.warning);
            rowColumn->addSpacing(space(Theme::space().xs));
            rowColumn->addWidget(new kit::Hairline);
            list_->addWidget(view.row);
            // Must be the same key that refresh() and rowShape() put together. The map keeps a
            // copy of the view, and as that holds only pointers, filling the copy changes the
            // widgets in the layout.
            auto [it, added] = rows_.emplace(section.title + "/" + row.title, view);
            fill(it->second, row);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its rows.
    list_->addStretch(1);
}

// Sets everything in a row that can change while the list keeps its shape; rebuild() uses it too,
// so new and reused rows look alike.
void HotkeysSettingsTab::fill(RowView& view, const HotkeyRow& row) {
    QString title = QString::fromStdString(row.title);
    // The full title goes into the tooltip, where row() looks for it. The label shows at most 320
    // pixels of it, cut in the middle so that both ends stay readable.
    view.title->setToolTip(title);
    view.title->setText(view.title->fontMetrics().elidedText(title, Qt::ElideMiddle, 320));
    view.recorder->setCombo(row.combo);
    // With no combination there is nothing to clear, so the button is disabled but keeps its place
    // in the line.
    view.clear->setEnabled(row.combo.has_value());
    // A row without a warning hides the label, and the layout gives its 16 pixels back.
    view.warning->setVisible(row.warning.has_value());
    QString warning = QString::fromStdString(row.warning.value_or(""));
    // The label has a fixed height and may cut off a long warning, so the tooltip carries the full
    // text.
    view.warning->setToolTip(warning);
    view.warning->setText(warning);
}

} // namespace divezuz::settings
