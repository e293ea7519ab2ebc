/*
 * Builds the device list and, for cameras, the phone part below it, then reports one choice
 * through the callback given at construction. The first show selects the first device and may
 * start a phone search. Its lists hop from the browser's queue to the main queue, reach setPhones
 * and redraw the phone part. "Add" and the phone buttons go through finish and cancelling through
 * answeredNone, both under the base sheet's answer, so the callback runs at most once. Answering,
 * hiding and destroying the sheet each end the search.
 */
#include "app/pickers/DevicePickerSheet.h"

#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/model/AppModel.h"
#include "app/pickers/DevicePickerRules.h"

#include "platform/dispatch/MainQueue.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>

namespace divezuz::pickers {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Named apart from the other pickers' sizes: batched builds compile them in one unit.
constexpr int deviceSheetWidth = 520;
constexpr int deviceListHeight = 150;
constexpr int phoneIconSize = 28;
constexpr int idRole = Qt::UserRole + 1;

// Rounds to the nearest pixel for sizes of zero or more: 7.5 gives 8 and 7.4 gives 7.
int px(double points) {
    return static_cast<int>(points + 0.5);
}

QLabel* label(const QString& text, ThemeFont font, ThemeColor color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Theme::font(font));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Theme::color(color));
    l->setPalette(palette);
    return l;
}

} // namespace

DevicePickerSheet::DevicePickerSheet(AppModel& model, SourceKind kind, std::vector<CaptureDeviceInfo> devices,
                                     Done done, std::function<void()> findPhone, PickerViews views,
                                     QWidget* parent)
    : PickerSheet(parent), model_(model), kind_(kind), devices_(std::move(devices)), done_(std::move(done)),
      findPhone_(std::move(findPhone)), views_(std::move(views)) {
    setObjectName(QStringLiteral("devicePicker"));
    const QString title = live::qs(devicePickerTitle(kind_));
    setWindowTitle(title);
    addTitle(title)->setFixedWidth(deviceSheetWidth);

    if (devices_.empty()) {
        auto* empty = label(live::qs(noDevicesFound), ThemeFont::body, ThemeColor::secondary, this);
        empty->setObjectName(QStringLiteral("noDevices"));
        column()->addWidget(empty);
    } else {
        list_ = addList(deviceListHeight);
        list_->setObjectName(QStringLiteral("devices"));
        list_->setFixedWidth(deviceSheetWidth);
        list_->setIconSize({16, 16});
        const QPixmap icon =
            kit::Icons::pixmap(kind_ == SourceKind::camera ? QStringLiteral("video") : QStringLiteral("mic"),
                               Theme::color(ThemeColor::secondary), 16, devicePixelRatioF());
        // Rows keep the order of devices_, which is why showEvent can select row 0 for the id
        // firstDeviceID returned. The id travels in idRole because names need not be unique.
        for (const CaptureDeviceInfo& device : devices_) {
            auto* item = new QListWidgetItem(QIcon(icon), live::qs(device.name), list_);
            item->setData(idRole, QString::fromStdString(device.id));
        }
        // The handler uses add_, which is created further down. That works because nothing is
        // selected until the first show.
        connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
            selection_ = selectedKey(*list_, idRole);
            add_->setEnabled(selection_.has_value());
        });
    }

    if (kind_ == SourceKind::camera) {
        addCaption(live::qs(phonesCaption), "tertiary", deviceSheetWidth);
        phonePart_ = new QWidget(this);
        phonePart_->setObjectName(QStringLiteral("phonePart"));
        auto* part = new QVBoxLayout(phonePart_);
        part->setContentsMargins(0, 0, 0, 0);
        part->setSpacing(px(Theme::space().s));
        column()->addWidget(phonePart_);
        // Run once now with no phones, so the companion's card, if there is one, is in place
        // before any search reports.
        rebuildPhonePart();
    }

    add_ = addButtons(true);
    add_->setEnabled(false);
    // The device is looked up at the click, from the selection of that moment.
    connect(add_, &QAbstractButton::clicked, this,
            [this] { finish(chosenDevice(devices_, selection_), true); });
}

DevicePickerSheet::~DevicePickerSheet() {
    stopSearching();
}

void DevicePickerSheet::answeredNone() {
    stopSearching();
    if (done_) done_(std::nullopt);
}

// Finds the button by the object name rebuildPhonePart gives it. An audio sheet has no phone part,
// hence the null check.
QAbstractButton* DevicePickerSheet::phoneAddButton(const std::string& name) const {
    if (!phonePart_) return nullptr;
    return phonePart_->findChild<QAbstractButton*>(QStringLiteral("addPhone:") + live::qs(name));
}

void DevicePickerSheet::showEvent(QShowEvent* event) {
    PickerSheet::showEvent(event);
    // Only the first show sets the selection and starts the search. Showing the sheet again keeps
    // the user's choice, and a search ended by hideEvent stays ended.
    if (appeared_) return;
    appeared_ = true;
    selection_ = firstDeviceID(devices_);
    if (list_ && selection_) list_->setCurrentRow(0);
    // Needed besides the selection handler: with no devices there is no list to signal, and the
    // button must stay disabled.
    add_->setEnabled(selection_.has_value());
    if (!searchesForPhones(kind_, model_.settings().zadudaBrowsedOnce, model_.launch().isScriptedRun()))
        return;
    browser_ = views_.phoneBrowser ? views_.phoneBrowser() : std::make_shared<ZadudaBrowser>();
    // A supplied factory may return null; the sheet then works without a search.
    if (!browser_) return;
    // Lists come on the browser's queue; the sheet changes only on the main thread, and only while
    // it exists.
    QPointer<DevicePickerSheet> sheet(this);
    MainQueue& main = model_.queue();
    browser_->setOnChange([sheet, &main](std::vector<ZadudaBrowser::Device> phones) {
        main.post([sheet, phones = std::move(phones)]() mutable {
            if (sheet) sheet->setPhones(std::move(phones));
        });
    });
    browser_->start();
}

void DevicePickerSheet::hideEvent(QHideEvent* event) {
    stopSearching();
    PickerSheet::hideEvent(event);
}

// May be called repeatedly, since several closing paths overlap. Dropping browser_ also makes
// setPhones ignore lists that were already queued on the main thread.
void DevicePickerSheet::stopSearching() {
    if (!browser_) return;
    browser_->stop();
    browser_.reset();
}

// The device is captured by value, so the callback gets its own copy whatever happens to the
// caller's.
void DevicePickerSheet::finish(const std::optional<CaptureDeviceInfo>& device, bool accepted) {
    answer(
        [this, device] {
            // The search ends before the callback, which may close the sheet.
            stopSearching();
            if (done_) done_(device);
        },
        accepted);
}

void DevicePickerSheet::setPhones(std::vector<ZadudaBrowser::Device> phones) {
    // An unchanged list returns early, so the rows and their buttons are not rebuilt under the
    // pointer for nothing.
    if (phones == phones_ || !browser_) return;
    phones_ = std::move(phones);
    rebuildPhonePart();
}

// Empties the phone part and fills it again from phones_ and the settings. It needs phonePart_, so
// it is only reached in a camera sheet: from the constructor, or from setPhones while a search
// runs.
void DevicePickerSheet::rebuildPhonePart() {
    auto* part = static_cast<QVBoxLayout*>(phonePart_->layout());
    while (QLayoutItem* item = part->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are released here. The
        // widget goes later, from the event loop, in case one of its events is still being
        // handled.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The old card lives on until the event loop deletes it, so the pointer is cleared by hand to
    // keep promoCard() from returning it.
    promo_ = nullptr;
    switch (phonePart(kind_, !phones_.empty(), model_.settings().zadudaPromoHidden)) {
    case PhonePart::nothing:
        break;
    case PhonePart::promoCard:
        if (views_.promoCard) {
            promo_ = views_.promoCard(phonePart_, findPhone_);
            if (promo_) part->addWidget(promo_);
        }
        break;
    case PhonePart::phones:
        part->addWidget(new kit::SectionHeader(live::qs(phonesHeader), phonePart_));
        for (const ZadudaBrowser::Device& phone : phones_) {
            auto* row = new kit::Surface(kit::SurfaceLevel::card, Theme::radius().m, phonePart_);
            auto* line = new QHBoxLayout(row);
            const int s = px(Theme::space().s);
            line->setContentsMargins(s, s, s, s);
            line->setSpacing(s);
            QWidget* icon = views_.phoneIcon ? views_.phoneIcon(row, phoneIconSize) : nullptr;
            // Without a companion icon, a plain phone glyph of the same size keeps the row's
            // layout.
            if (!icon) {
                auto* plain = new QLabel(row);
                plain->setPixmap(kit::Icons::pixmap(QStringLiteral("iphone"), Theme::color(ThemeColor::text),
                                                    phoneIconSize, devicePixelRatioF()));
                icon = plain;
            }
            line->addWidget(icon, 0, Qt::AlignVCenter);
            auto* words = new QVBoxLayout;
            words->setSpacing(0);
            words->addWidget(label(live::qs(phone.name), ThemeFont::label, ThemeColor::text, row));
            words->addWidget(label(live::qs(phoneLine), ThemeFont::caption, ThemeColor::secondary, row));
            line->addLayout(words);
            line->addStretch(1);
            auto* add = new kit::PrimaryButton(QStringLiteral("Add"), ThemeColor::accentFill,
                                               ThemeColor::onAccent, false, row);
            add->setObjectName(QStringLiteral("addPhone:") + live::qs(phone.name));
            // The name is copied into the handler, because phones_ is replaced whenever a new list
            // arrives.
            connect(add, &QAbstractButton::clicked, this, [this, name = phone.name] { addPhone(name); });
            line->addWidget(add, 0, Qt::AlignVCenter);
            part->addWidget(row);
        }
        break;
    }
    // An empty part is hidden so that it leaves no gap in the column. This happens when the card
    // is hidden by the settings or no view supplies one.
    phonePart_->setVisible(part->count() > 0);
}

// The phone is added to the model here, so the callback is told "no device" and has nothing
// further to add, yet the dialog still closes as accepted.
void DevicePickerSheet::addPhone(const std::string& name) {
    sidebar::NewSource source = phoneSource(name);
    model_.addSource(std::move(source.descriptor), source.landscape, source.vertical);
    finish(std::nullopt, true);
}

} // namespace divezuz::pickers
