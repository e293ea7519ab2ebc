/*
 * Builds three lists from one snapshot of the X server's content and turns the selected row back
 * into a capture target. Each row stores its index into the matching vector of content_, which
 * stays unchanged after construction, so target() can look the entry up again. chosen() runs on
 * each selection change: it clears the other two lists and switches the capture button. Accepting
 * the dialog only closes it; the caller then reads target().
 */
#include "app/pickers/ScreenPickerDialog.h"

#include "app/kit/Icons.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/pickers/ScreenPickerRules.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>

#include <functional>

namespace divezuz::pickers {

using kit::Theme;
using kit::ThemeColor;

namespace {

constexpr int screenSheetWidth = 520;
constexpr int rowIcon = 18;
/// Where in its list a row's target is kept.
constexpr int indexRole = Qt::UserRole + 1;

// The number serves only a monitor without a name: the second one at 1920 by 1080 reads "Display 2
// — 1920 × 1080".
QString displayRow(const X11ShareableContent::Monitor& monitor, int number) {
    QString name = monitor.name.empty() ? QStringLiteral("Display %1").arg(number) : live::qs(monitor.name);
    return QStringLiteral("%1 — %2 × %3").arg(name).arg(monitor.width).arg(monitor.height);
}

// Falls back from the title to wmClass, then to the instance, which may itself be empty.
QString windowRow(const X11ShareableContent::Window& window) {
    if (!window.title.empty()) return live::qs(window.title);
    return live::qs(window.wmClass.empty() ? window.instance : window.wmClass);
}

} // namespace

ScreenPickerDialog::ScreenPickerDialog(X11ShareableContent content, QWidget* parent)
    : PickerSheet(parent), content_(std::move(content)) {
    setObjectName(QStringLiteral("screenPicker"));
    setWindowTitle(live::qs(screenPickerTitle));
    addTitle(live::qs(screenPickerTitle));

    const QColor tint = Theme::color(ThemeColor::secondary);
    // Each call appends a header and a list, so the order of the calls is the order on screen. The
    // reference captures suffice because section runs only inside the constructor; the connected
    // slots live longer and therefore copy `this` and `list`.
    auto section = [&](std::string_view title, int height, const QString& symbol, int rows,
                       const std::function<QString(int)>& text, const std::function<QString(int)>& tip) {
        column()->addWidget(new kit::SectionHeader(live::qs(title), this));
        QListWidget* list = addList(height);
        list->setFixedWidth(screenSheetWidth);
        list->setIconSize({rowIcon, rowIcon});
        const QPixmap icon = kit::Icons::pixmap(symbol, tint, rowIcon, devicePixelRatioF());
        for (int i = 0; i < rows; ++i) {
            auto* item = new QListWidgetItem(QIcon(icon), text(i), list);
            item->setData(indexRole, i);
            if (tip) item->setToolTip(tip(i));
        }
        if (rows == 0) {
            auto* empty = new QListWidgetItem(live::qs(nothingOffered), list);
            // Without flags the row can't be selected. It carries no index, which would read as 0
            // and point into an empty vector.
            empty->setFlags(Qt::NoItemFlags);
        }
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { chosen(list); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            // Keeps a double-click on the placeholder row from accepting the dialog with nothing
            // chosen.
            if (item->flags() & Qt::ItemIsSelectable) accept();
        });
        return list;
    };
    const auto& monitors = content_.monitors;
    const auto& windows = content_.windows;
    const auto& apps = content_.applications;
    // Row 0 is passed as number 1, so unnamed monitors count from "Display 1". The empty last
    // argument means no tooltips.
    displays_ = section(displaysTitle, 96, QStringLiteral("display"), static_cast<int>(monitors.size()),
                        [&](int i) { return displayRow(monitors[static_cast<std::size_t>(i)], i + 1); }, {});
    windows_ = section(
        windowsTitle, 170, QStringLiteral("macwindow"), static_cast<int>(windows.size()),
        [&](int i) { return windowRow(windows[static_cast<std::size_t>(i)]); },
        [&](int i) { return live::qs(windows[static_cast<std::size_t>(i)].wmClass); });
    applications_ =
        section(applicationsTitle, 120, QStringLiteral("app.dashed"), static_cast<int>(apps.size()),
                [&](int i) { return live::qs(apps[static_cast<std::size_t>(i)].wmClass); }, {});
    displays_->setObjectName(QStringLiteral("displays"));
    windows_->setObjectName(QStringLiteral("windows"));
    applications_->setObjectName(QStringLiteral("applications"));

    capture_ = addButtons(true);
    capture_->setText(live::qs(shareTitle));
    // Enabled by chosen() once a row is selected, so a click on it comes with a target.
    capture_->setEnabled(false);
    connect(capture_, &QAbstractButton::clicked, this, &QDialog::accept);
}

QListWidget* ScreenPickerDialog::list(ScreenCaptureTarget::Kind kind) const {
    switch (kind) {
    case ScreenCaptureTarget::Kind::window:
        return windows_;
    case ScreenCaptureTarget::Kind::application:
        return applications_;
    case ScreenCaptureTarget::Kind::display:
        break;
    }
    // Reached for display; leaving out a default case lets the compiler warn when a new kind isn't
    // handled.
    return displays_;
}

void ScreenPickerDialog::chosen(QListWidget* list) {
    if (list->selectedItems().isEmpty()) {
        // This list lost its selection, but another may still hold one, so all three are asked.
        capture_->setEnabled(target().has_value());
        return;
    }
    // One choice across the three lists.
    for (QListWidget* other : {displays_, windows_, applications_}) {
        if (other != list) {
            // Unblocked, clearing would call chosen() again for the list being emptied, in the
            // middle of this loop.
            QSignalBlocker quiet(other);
            other->clearSelection();
        }
    }
    capture_->setEnabled(true);
}

std::optional<ScreenCaptureTarget> ScreenPickerDialog::target() const {
    auto picked = [](QListWidget* list) -> std::optional<std::size_t> {
        const auto items = list->selectedItems();
        if (items.isEmpty()) return std::nullopt;
        return static_cast<std::size_t>(items.front()->data(indexRole).toInt());
    };
    // The order of these checks doesn't matter while chosen() keeps the selection to one list.
    // Displays are identified by name, windows by id and applications by wmClass, so the target
    // doesn't depend on row positions.
    if (auto i = picked(displays_)) return ScreenCaptureTarget::display(content_.monitors[*i].name);
    if (auto i = picked(windows_)) return ScreenCaptureTarget::forWindow(content_.windows[*i].id);
    if (auto i = picked(applications_))
        return ScreenCaptureTarget::application(content_.applications[*i].wmClass);
    return std::nullopt;
}

} // namespace divezuz::pickers
