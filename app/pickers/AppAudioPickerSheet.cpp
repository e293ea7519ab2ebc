/*
 * Lists the running applications and passes the one the user confirms, or none, to the caller's
 * callback. Showing the sheet takes a fresh listing into apps_, rebuilds the rows from it and
 * selects the first. From then on selection_ holds just a binary, and confirming looks that binary
 * up in the same apps_, so rows, selection and answer come from one snapshot. The add button is
 * enabled only while a binary is selected.
 */
#include "app/pickers/AppAudioPickerSheet.h"

#include "app/kit/Theme.h"
#include "app/live/QtText.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QIcon>
#include <QLabel>

namespace divezuz::pickers {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr int sheetWidth = 520;
constexpr int listHeight = 220;
constexpr int iconSize = 18;
constexpr int binaryRole = Qt::UserRole + 1;

QWidget* appRow(const AppAudioEntry& app, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    // Adding 0.5 before the cut to int rounds to the nearest pixel: 7.6 gives 8, where a plain
    // cast gives 7.
    const int s = static_cast<int>(Theme::space().s + 0.5);
    line->setContentsMargins(s / 2, 2, s, 2);
    line->setSpacing(s);
    // Only an icon the desktop's theme knows; a program that names none shows none.
    if (!app.iconName.empty()) {
        QIcon icon = QIcon::fromTheme(live::qs(app.iconName));
        if (!icon.isNull()) {
            auto* image = new QLabel(row);
            image->setPixmap(icon.pixmap(iconSize, iconSize));
            image->setFixedSize(iconSize, iconSize);
            image->setScaledContents(true);
            line->addWidget(image);
        }
    }
    auto* name = new QLabel(live::qs(app.name), row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(Theme::font(ThemeFont::body));
    line->addWidget(name);
    line->addStretch(1);
    auto* binary = new QLabel(live::qs(app.binary), row);
    // colourRow tells this label from the name by its object name.
    binary->setObjectName(QStringLiteral("binary"));
    binary->setFont(Theme::font(ThemeFont::caption));
    line->addWidget(binary);
    return row;
}

/// The row's words in the list's colours: on the highlight while selected.
void colourRow(QWidget* row, bool selected, const QPalette& list) {
    for (QLabel* label : row->findChildren<QLabel*>()) {
        QColor colour = label->objectName() == QStringLiteral("binary") ? Theme::color(ThemeColor::tertiary)
                                                                        : list.color(QPalette::Text);
        if (selected) colour = list.color(QPalette::HighlightedText);
        // QLabel paints its text with WindowText, so the list's Text or HighlightedText colour has
        // to go into that role.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

} // namespace

AppAudioPickerSheet::AppAudioPickerSheet(Listing listing, Done done, QWidget* parent)
    : PickerSheet(parent), listing_(std::move(listing)), done_(std::move(done)) {
    setObjectName(QStringLiteral("appAudioPicker"));
    setWindowTitle(live::qs(appAudioTitle));
    addTitle(live::qs(appAudioTitle))->setFixedWidth(sheetWidth);
    addCaption(live::qs(appAudioExplanation), "secondary", sheetWidth);
    list_ = addList(listHeight);
    list_->setObjectName(QStringLiteral("apps"));
    list_->setFixedWidth(sheetWidth);
    // add_ is assigned further down; rows, and with them selection changes, first come in fill().
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        selection_ = selectedKey(*list_, binaryRole);
        add_->setEnabled(selection_.has_value());
    });
    add_ = addButtons(true);
    add_->setEnabled(false);
    connect(add_, &QAbstractButton::clicked, this, [this] {
        answer(
            [this] {
                if (done_) done_(chosenApp(apps_, selection_));
            },
            true);
    });
}

void AppAudioPickerSheet::showEvent(QShowEvent* event) {
    PickerSheet::showEvent(event);
    fill();
}

void AppAudioPickerSheet::fill() {
    // Taken each time the sheet is shown; a program started meanwhile waits for the next opening.
    apps_ = listing_ ? listing_() : std::vector<AppAudioEntry>{};
    // Clearing and refilling would otherwise run the selection handler on a half-built list.
    QSignalBlocker quiet(list_);
    list_->clear();
    for (const AppAudioEntry& app : apps_) {
        auto* item = new QListWidgetItem(list_);
        item->setData(binaryRole, QString::fromStdString(app.binary));
        item->setData(Qt::AccessibleTextRole, live::qs(app.name));
        QWidget* row = appRow(app, list_);
        colourRow(row, false, list_->palette());
        // The item has no text of its own, so the row's height must come from the widget.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    quiet.unblock();
    // With the signals blocked, clear() did not reset selection_, and an empty listing selects no
    // row, so the binary from an earlier showing would stay without this line.
    selection_ = apps_.empty() ? std::nullopt : std::optional(apps_.front().binary);
    if (selection_) list_->setCurrentRow(0);
    add_->setEnabled(selection_.has_value());
}

// An empty optional means nothing was chosen. Calling an empty std::function throws, hence the
// test.
void AppAudioPickerSheet::answeredNone() {
    if (done_) done_(std::nullopt);
}

} // namespace divezuz::pickers
