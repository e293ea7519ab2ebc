#include "app/live/DestinationList.h"

#include "app/kit/AddDestinationGrid.h"
#include "app/kit/KitButton.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/live/LiveRules.h"
#include "app/live/Popover.h"
#include "app/live/QtText.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

DestinationList::DestinationList(qt::QtAppModel& model, bool compact, DestinationRow::Edit edit,
                                 QWidget* parent)
    : QWidget(parent), model_(model), compact_(compact), edit_(std::move(edit)) {
    const kit::SpaceTokens& space = Theme::space();
    int s = static_cast<int>(space.s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(s);

    auto* header = new QHBoxLayout;
    header->setSpacing(s);
    auto* title = new QLabel(QStringLiteral("Destinations"), this);
    title->setFont(Theme::font(ThemeFont::headline));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("destinationCount"));
    count_->setFont(Theme::font(ThemeFont::stat));
    count_->setProperty("role", QStringLiteral("secondary"));
    add_ = new kit::RowActionButton(QStringLiteral("+ Add"), ThemeColor::accent, this);
    add_->setAccessibleName(QStringLiteral("Add"));
    add_->setToolTip(QStringLiteral("Add a platform or an RTMP server"));
    connect(add_, &QAbstractButton::clicked, this, &DestinationList::showAdd);
    header->addWidget(title);
    header->addWidget(count_);
    header->addStretch();
    header->addWidget(add_);
    stack->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel shows through.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("destinationsBody"));
    body->setStyleSheet(QStringLiteral("#destinationsBody { background: transparent; }"));
    auto* bodyStack = new QVBoxLayout(body);
    bodyStack->setContentsMargins(0, 1, 0, 1);
    bodyStack->setSpacing(s);

    auto* card = new kit::Surface(kit::SurfaceLevel::card, Theme::radius().m, body);
    empty_ = card;
    empty_->setObjectName(QStringLiteral("destinationsEmpty"));
    auto* cardStack = new QVBoxLayout(card);
    int m = static_cast<int>(space.m);
    cardStack->setContentsMargins(m + 4, m + 2, m + 4, m + 6);
    cardStack->setSpacing(m);
    auto* cardTitle = new QLabel(QStringLiteral("Where do you want to go live?"), card);
    cardTitle->setFont(Theme::font(ThemeFont::headline));
    emptyText_ = new QLabel(card);
    emptyText_->setFont(Theme::font(ThemeFont::body));
    emptyText_->setProperty("role", QStringLiteral("secondary"));
    emptyText_->setWordWrap(true);
    emptyGrid_ = new kit::AddDestinationGrid([this](Platform p) { pick(p); }, 150, 8, card);
    cardStack->addWidget(cardTitle);
    cardStack->addWidget(emptyText_);
    cardStack->addWidget(emptyGrid_);

    rowsBox_ = new QWidget(body);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(s);
    bodyStack->addWidget(empty_);
    bodyStack->addWidget(rowsBox_);
    bodyStack->addStretch();
    scroll_->setWidget(body);
    stack->addWidget(scroll_, 1);

    connect(&model_, &qt::QtAppModel::changed, this, &DestinationList::refresh);
    refresh();
}

DestinationRow* DestinationList::row(const Uuid& id) const {
    for (DestinationRow* r : rows_) {
        if (r->destination().id == id) {
            return r;
        }
    }
    return nullptr;
}

void DestinationList::refresh() {
    AppModel& m = model_.model();
    const std::vector<Destination>& destinations = m.destinations();
    CanvasID orientation = m.settings().orientation;
    auto count = onCount(destinations, orientation);
    count_->setVisible(count.has_value());
    count_->setText(QString::fromStdString(count.value_or("")));
    add_->setEnabled(!m.isLive());
    add_->setTint(m.isLive() ? ThemeColor::tertiary : ThemeColor::accent);

    bool none = destinations.empty();
    empty_->setVisible(none);
    rowsBox_->setVisible(!none);
    emptyText_->setText(QStringLiteral("Pick a platform, paste its stream key, and Divezuz sends your %1 "
                                       "picture there.")
                            .arg(qs(orientationLower(orientation))));

    // Rows are kept by destination and only reordered; a row that goes is retired with deleteLater,
    // because the change may come from that row's own menu.
    std::map<Uuid, DestinationRow*> kept;
    for (DestinationRow* r : rows_) {
        kept[r->destination().id] = r;
    }
    // While the list is in view a row keeps its place when it is switched on or off, so the next
    // click lands where the pointer is; the groups come back when destinations come or go, the
    // orientation changes or the list is shown again.
    std::vector<Uuid> shownIDs;
    for (DestinationRow* r : rows_)
        shownIDs.push_back(r->destination().id);
    const bool keep = isVisible() && !regroup_ && orderedFor_ == orientation;
    regroup_ = false;
    orderedFor_ = orientation;
    std::vector<DestinationRow*> shown;
    for (std::size_t index :
         keep ? keptRowOrder(destinations, orientation, shownIDs) : rowOrder(destinations, orientation)) {
        const Destination& d = destinations[index];
        DestinationRow* r = nullptr;
        if (auto it = kept.find(d.id); it != kept.end()) {
            r = it->second;
            kept.erase(it);
            if (!(r->destination() == d)) {
                r->setDestination(d);
            } else {
                r->refresh();
            }
        } else {
            r = new DestinationRow(model_, d, edit_, compact_, rowsBox_);
        }
        shown.push_back(r);
    }
    for (auto& [id, r] : kept) {
        r->hide();
        rowsLayout_->removeWidget(r);
        r->deleteLater();
    }
    if (shown != rows_) {
        for (DestinationRow* r : shown) {
            rowsLayout_->removeWidget(r);
        }
        for (DestinationRow* r : shown) {
            rowsLayout_->addWidget(r);
            r->show();
        }
    }
    rows_ = std::move(shown);
}

void DestinationList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    regroup_ = true;
    refresh();
}

void DestinationList::showAdd() {
    if (popover_ || model_.model().isLive()) {
        return;
    }
    popover_ = new Popover(add_, Popover::Side::above);
    popover_->setObjectName(QStringLiteral("addDestinationPopover"));
    auto* content = new QWidget;
    auto* box = new QVBoxLayout(content);
    int l = static_cast<int>(Theme::space().l);
    box->setContentsMargins(l, l, l, l);
    auto* grid = new kit::AddDestinationGrid([this](Platform p) { pick(p); }, 150, 8, content);
    grid->setFixedWidth(std::max(grid->minimumWidth(), 320));
    box->addWidget(grid);
    popover_->setContent(content);
    connect(popover_, &Popover::closed, this, [this] {
        if (popover_) {
            popover_->deleteLater();
            popover_ = nullptr;
        }
    });
    popover_->present();
    model_.model().screenViewed(TelemetryScreen::addDestination);
}

void DestinationList::pick(Platform platform) {
    if (popover_) {
        // Closes first, so the editor opens over the window rather than over the popover.
        Popover* open = std::exchange(popover_, nullptr);
        open->hide();
        open->deleteLater();
    }
    Destination added = model_.model().addDestination(platform);
    edit_(added);
}

} // namespace divezuz::live
