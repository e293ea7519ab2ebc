/*
 * Lets the user choose an iPhone and adds it to the model as a source. Showing the sheet starts a
 * search whose callbacks are queued to the GUI thread and end in setDevices or setProblem; hiding
 * or destroying the sheet stops it. Those two, the promo timer and clicks in the list change the
 * devices, the selection, the problem or the elapsed flag and then call refresh, which brings the
 * widgets in line with that state. The Add button and the Enter key both end in addSelected.
 */
#include "app/companion/ZadudaPickerSheet.h"

#include "app/companion/BusySpinner.h"
#include "app/companion/ZadudaPromoCard.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include "VavirAzozuzOda/companion/ZadudaBrowser.h"
#include "VavirAzozuzOda/model/ItemLayout.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::companion {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;
using live::qs;

namespace {

QLabel* label(const QString& text, QFont font, ThemeColor color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    // Device names and error texts come from outside the program, and plain text keeps QLabel from
    // reading them as markup.
    l->setTextFormat(Qt::PlainText);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Theme::color(color));
    l->setPalette(palette);
    return l;
}

/// Runs `work` on the sheet's thread if the sheet still exists then.
void onSheet(const QPointer<ZadudaPickerSheet>& sheet, std::function<void(ZadudaPickerSheet&)> work) {
    // Always queued, so the work never runs inside the browser's own callback. The sheet is
    // checked when the call is delivered rather than when it is posted, since it may be destroyed
    // in between.
    QMetaObject::invokeMethod(
        qApp,
        [sheet, work = std::move(work)] {
            if (sheet) work(*sheet);
        },
        Qt::QueuedConnection);
}

} // namespace

// Only builds the widgets; the search waits for showEvent. The phone list, the searching row and
// the promo card all sit in the same column, and refresh decides which of them show. With
// `demoDevices` given no browser is made, and an empty `makeBrowser` means a plain ZadudaBrowser.
ZadudaPickerSheet::ZadudaPickerSheet(qt::QtAppModel& model, BrowserFactory makeBrowser,
                                     std::optional<std::vector<Device>> demoDevices, QWidget* parent)
    : QDialog(parent), model_(model), makeBrowser_(std::move(makeBrowser)),
      demoDevices_(std::move(demoDevices)) {
    setObjectName(QStringLiteral("zadudaPicker"));
    setWindowTitle(QStringLiteral("Add iPhone"));
    setFixedWidth(520);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::color(ThemeColor::window));
    setPalette(background);
    const auto& space = Theme::space();
    const int xl = static_cast<int>(space.xl);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(xl, xl, xl, xl);
    column->setSpacing(static_cast<int>(space.l));

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new live::SymbolView(QStringLiteral("iphone.gen3.radiowaves.left.and.right"),
                                           ThemeColor::accent, 28, this),
                      0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QFont headline = Theme::font(ThemeFont::headline);
    headline.setWeight(QFont::DemiBold);
    titles->addWidget(label(qs(pickerTitle), headline, ThemeColor::text, this));
    QLabel* subtitle = label(qs(pickerSubtitle), Theme::font(ThemeFont::body), ThemeColor::secondary, this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("phoneList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumHeight(120);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListWidget { border-radius: 8px; background: %1; }")
                             .arg(Theme::color(ThemeColor::card).name()));
    column->addWidget(list_);

    searching_ = new QWidget(this);
    searching_->setMinimumHeight(90);
    auto* searchingRow = new QHBoxLayout(searching_);
    searchingRow->setSpacing(8);
    searchingRow->addStretch(1);
    searchingRow->addWidget(new BusySpinner(16, searching_), 0, Qt::AlignVCenter);
    searchingText_ =
        label(qs(lookingForPhones), Theme::font(ThemeFont::body), ThemeColor::secondary, searching_);
    searchingText_->setObjectName(QStringLiteral("searchingText"));
    searchingText_->setWordWrap(true);
    searchingRow->addWidget(searchingText_, 0, Qt::AlignVCenter);
    searchingRow->addStretch(1);
    column->addWidget(searching_);

    promo_ = new ZadudaPromoCard(model_, {}, false, this);
    // refresh fades the card in by animating this effect's opacity, so the effect has to be there
    // before the first fade.
    promo_->setGraphicsEffect(new QGraphicsOpacityEffect(promo_));
    promo_->hide();
    column->addWidget(promo_);

    auto* info = new QHBoxLayout;
    info->setSpacing(static_cast<int>(space.xs));
    info->addWidget(new live::SymbolView(QStringLiteral("info.circle"), ThemeColor::tertiary, 12, this), 0,
                    Qt::AlignTop);
    QLabel* infoText = label(qs(pickerInfo), Theme::font(ThemeFont::caption), ThemeColor::tertiary, this);
    infoText->setWordWrap(true);
    info->addWidget(infoText, 1);
    column->addLayout(info);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default, which could let Enter press Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    add_ = new kit::PrimaryButton(QStringLiteral("Add iPhone"), ThemeColor::accentFill, ThemeColor::onAccent,
                                  false, this);
    add_->setFont(Theme::font(ThemeFont::body));
    connect(add_, &QAbstractButton::clicked, this, &ZadudaPickerSheet::addSelected);
    buttons->addWidget(add_);
    column->addLayout(buttons);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // setDevices and setSelection change the rows' selection themselves. Without this check
        // their intermediate states would come back as user choices and overwrite selection_.
        if (syncingList_) return;
        const auto selected = list_->selectedItems();
        selection_ = selected.isEmpty()
                         ? std::nullopt
                         : std::optional(selected.front()->data(Qt::UserRole).toString().toStdString());
        refresh();
    });
    promoDelay_.setSingleShot(true);
    promoDelay_.setInterval(promoDelayMs);
    connect(&promoDelay_, &QTimer::timeout, this, [this] {
        searchedAWhile_ = true;
        refresh();
    });
    // Puts the widgets in their first state: no phone is known yet, so the searching row is chosen
    // rather than the list.
    refresh();
}

ZadudaPickerSheet::~ZadudaPickerSheet() {
    // Once the base destructors run, this class's hideEvent can no longer be reached, so a search
    // still going has to be ended here.
    stopSearching();
}

ZadudaPromoCard* ZadudaPickerSheet::promoCard() const {
    // isVisibleTo asks whether the card would show along with the sheet, so the answer does not
    // depend on the sheet being on screen itself.
    return promo_->isVisibleTo(this) ? promo_ : nullptr;
}

void ZadudaPickerSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // must not start a second search.
    if (event->spontaneous() || appeared_) return;
    appeared_ = true;
    startSearching();
}

void ZadudaPickerSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (event->spontaneous()) return;
    // Cleared so that the next show searches afresh, with the promo delay counted from the start
    // again.
    appeared_ = false;
    stopSearching();
}

// Expects no search to be running, which appeared_ ensures in showEvent. The promo delay starts in
// the demo case too, so an empty demo list also brings up the card after 4000 ms.
void ZadudaPickerSheet::startSearching() {
    searchedAWhile_ = false;
    promoDelay_.start();
    if (demoDevices_) {
        setDevices(*demoDevices_);
        return;
    }
    // Remembered, so that the sidebar looks for phones on its own from now on.
    model_.model().updateSettings([](Settings& settings) { settings.zadudaBrowsedOnce = true; });
    browser_ = makeBrowser_ ? makeBrowser_() : std::make_shared<ZadudaBrowser>();
    // The callbacks hold a QPointer instead of `this`, as a result may still be waiting in the
    // event queue when the sheet is gone. Both are set before start, so that the first result
    // finds them in place.
    const QPointer<ZadudaPickerSheet> self(this);
    browser_->setOnChange([self](std::vector<Device> devices) {
        onSheet(self,
                [devices = std::move(devices)](ZadudaPickerSheet& sheet) { sheet.setDevices(devices); });
    });
    browser_->setOnError([self](std::string error) {
        onSheet(self, [error = std::move(error)](ZadudaPickerSheet& sheet) {
            sheet.setProblem(discoveryProblem(error));
        });
    });
    browser_->start();
}

void ZadudaPickerSheet::stopSearching() {
    promoDelay_.stop();
    // There is no browser with a demo list or after an earlier stop, as when the destructor
    // follows a hide.
    if (!browser_) return;
    browser_->stop();
    browser_.reset();
}

void ZadudaPickerSheet::setDevices(std::vector<Device> devices) {
    devices_ = std::move(devices);
    // Settled before the rows are rebuilt, because each new row compares its name with it to
    // decide whether it is selected.
    selection_ = followSelection(devices_, selection_);
    syncingList_ = true;
    list_->clear();
    for (const Device& device : devices_) {
        auto* item =
            new QListWidgetItem(kit::Icons::pixmap(QStringLiteral("iphone"), Theme::color(ThemeColor::text),
                                                   16, devicePixelRatioF()),
                                qs(device.name), list_);
        // The name is kept as data of its own because the selection handler reads it back from
        // there, independent of the text shown.
        item->setData(Qt::UserRole, qs(device.name));
        // An item can be selected only once it belongs to a list, which its constructor saw to by
        // taking list_.
        item->setSelected(selection_ == device.name);
    }
    syncingList_ = false;
    refresh();
}

void ZadudaPickerSheet::setProblem(std::string problem) {
    problem_ = std::move(problem);
    refresh();
}

// Rows without this name are deselected, and none clears the selection. A name that is not listed
// highlights no row but is still kept in selection_, so Add is enabled for it.
void ZadudaPickerSheet::setSelection(std::optional<std::string> name) {
    syncingList_ = true;
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setSelected(name &&
                                    list_->item(i)->data(Qt::UserRole).toString().toStdString() == *name);
    syncingList_ = false;
    selection_ = std::move(name);
    refresh();
}

// May be called after any change and as often as needed, since it derives everything from the
// current state.
void ZadudaPickerSheet::refresh() {
    const PickerPhase now = phase();
    list_->setVisible(now == PickerPhase::found);
    searching_->setVisible(now != PickerPhase::found);
    // A discovery problem takes the place of the usual searching text. It shares that row, so it
    // is out of sight while phones are listed.
    searchingText_->setText(qs(problem_.value_or(std::string(lookingForPhones))));
    // One line while it fits, wrapping only a long problem.
    searchingText_->setMinimumWidth(
        std::min(400, searchingText_->fontMetrics().horizontalAdvance(searchingText_->text()) + 2));
    const bool promo = now == PickerPhase::searchedAWhile;
    // The card fades in only when it was hidden, so further refreshes in the same phase do not
    // restart the animation. With reduced motion the duration is 0 and it appears at once.
    if (promo && promo_->isHidden()) {
        promo_->show();
        auto* fade = new QPropertyAnimation(promo_->graphicsEffect(), "opacity", promo_);
        fade->setDuration(Theme::reduceMotion() ? 0 : 350);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (!promo) {
        promo_->hide();
    }
    add_->setEnabled(selection_.has_value());
    // The list, the searching row and the card differ in height, so the sheet is fitted again
    // after each switch.
    adjustSize();
}

void ZadudaPickerSheet::addSelected() {
    // The Enter key comes here without passing the Add button, so its disabled state is no
    // protection against a missing selection.
    if (!selection_) return;
    model_.model().addSource(zadudaSourceDescriptor(*selection_), ItemLayout::fitted(), ItemLayout::full());
    // Accepting hides the dialog, and hideEvent then stops the search.
    accept();
}

void ZadudaPickerSheet::keyPressEvent(QKeyEvent* event) {
    // Enter adds the selected phone and is kept from QDialog, which would press its default
    // button. Without a selection it does nothing; other keys, Escape among them, keep the
    // dialog's usual handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        addSelected();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace divezuz::companion
