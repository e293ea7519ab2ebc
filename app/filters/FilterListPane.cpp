/*
 * Shows the filter rows its sheet hands in and turns clicks, drags and menu choices into calls of
 * the sheet's actions. It never edits rows_ itself: the sheet changes its records and passes new
 * rows to setRows. Apart from a click on a row, which only moves the selection, changes go through
 * rebuild(), which throws all row widgets away and makes them again from rows_, selected_,
 * renaming_ and renameText_. What must outlive a rebuild therefore has to live in those members,
 * not in a widget.
 */
#include "app/filters/FilterListPane.h"

#include "app/filters/FilterIcons.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;

namespace {

// Each list item carries its filter's id as text under this role; handlers parse it back, so they
// never depend on row numbers.
constexpr int idRole = Qt::UserRole + 1;

// Rows draw both label and text roles in the token.
void tintText(QWidget* w, ThemeColor token) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, Theme::color(token));
    palette.setColor(QPalette::Text, Theme::color(token));
    w->setPalette(palette);
}

} // namespace

FilterListPane::FilterListPane(FilterListActions actions, QMenu* addMenu, QString emptySymbol,
                               QString emptyTitle, QString emptyMessage, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), list_(new QListWidget), add_(new QToolButton),
      remove_(new QToolButton),
      empty_(new kit::EmptyStateView(emptySymbol, emptyTitle, emptyMessage, nullptr, nullptr)) {
    const auto& space = Theme::space();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::panel));
    palette.setColor(QPalette::Base, Theme::color(ThemeColor::panel));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_->setObjectName(QStringLiteral("filterList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list gets the same palette as the pane, so its Base role has the panel colour too.
    list_->setPalette(palette);
    // The kit's style sheet paints item views white; this list sits on the pane and marks its
    // selection with a tint that keeps the row's own text colours readable.
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: none; }"
                       "QListWidget::item { color: %2; }"
                       "QListWidget::item:selected { background: %3; }")
            .arg(Theme::color(ThemeColor::panel).name(QColor::HexArgb),
                 Theme::color(ThemeColor::text).name(QColor::HexArgb),
                 kit::withOpacity(Theme::color(ThemeColor::accent), 0.22).name(QColor::HexArgb)));
    column->addWidget(list_, 1);
    empty_->setParent(list_->viewport());
    // Clicks and drags pass through the empty view to the list's viewport below it.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The viewport learns its size only when the list is laid out, after this pane: a layout of its own
    // keeps the empty view at the viewport's size whenever that changes.
    auto* overlay = new QVBoxLayout(list_->viewport());
    // The list decides its viewport's size, so this layout puts no limits on it.
    overlay->setSizeConstraint(QLayout::SetNoConstraint);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(empty_);
    column->addWidget(new kit::Hairline);

    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    const int s = int(space.s);
    row->setContentsMargins(s, s, s, s);
    row->setSpacing(s);
    add_->setObjectName(QStringLiteral("addFilter"));
    add_->setText(QStringLiteral("Add Filter"));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add_->setIcon(
        QIcon(filterSymbol(QStringLiteral("plus"), Theme::color(ThemeColor::text), 14, devicePixelRatioF())));
    add_->setAutoRaise(true);
    add_->setPopupMode(QToolButton::InstantPopup);
    // The button does not take ownership of the menu, so the sheet has to keep it alive.
    add_->setMenu(addMenu);
    remove_->setObjectName(QStringLiteral("removeFilter"));
    remove_->setIcon(QIcon(
        filterSymbol(QStringLiteral("minus"), Theme::color(ThemeColor::text), 14, devicePixelRatioF())));
    remove_->setAutoRaise(true);
    remove_->setToolTip(QStringLiteral("Remove the selected filter"));
    remove_->setAccessibleName(QStringLiteral("Remove filter"));
    remove_->setEnabled(false);
    row->addWidget(add_);
    row->addStretch(1);
    row->addWidget(remove_);
    column->addWidget(bar);

    connect(remove_, &QToolButton::clicked, this, [this] {
        if (selected_ && actions_.remove) actions_.remove(*selected_);
    });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Signals caused by rebuild() are not the user's choice. A null item means that no row is
        // current, and selected_ then stays as it was.
        if (rebuilding_ || !item) return;
        selected_ = Uuid::parse(item->data(idRole).toString().toStdString());
        remove_->setEnabled(selected_.has_value());
        if (actions_.selectionChanged) actions_.selectionChanged();
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The point is in viewport coordinates, as itemAt and the mapping below expect. A click
        // below the last row finds no item and opens no menu.
        if (QListWidgetItem* item = list_->itemAt(at))
            if (auto id = Uuid::parse(item->data(idRole).toString().toStdString()))
                showMenu(*id, list_->viewport()->mapToGlobal(at));
    });
    // A dropped row: Qt reports the row before which it lands, counted before the move.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                if (rebuilding_ || !actions_.move) return;
                // Dragging the first of three rows to the end reports start 0, end 0 and row 3,
                // which becomes offsets {0} and to 3.
                std::set<std::size_t> offsets;
                for (int i = start; i <= end; ++i)
                    offsets.insert(std::size_t(i));
                // After the drop has finished with the list: the model's answer is what it shows.
                QTimer::singleShot(0, this, [this, offsets, to = std::size_t(row)] {
                    actions_.move(offsets, to);
                    // Qt has already moved the item on screen. If the action left rows_ as it was,
                    // setRows would see equal rows and do nothing, so this call puts the old order
                    // back.
                    rebuild();
                });
            });
    rebuild();
}

void FilterListPane::setRows(std::vector<FilterRowData> rows) {
    // Unchanged rows keep their widgets, and with them the focus and cursor of a rename field. The
    // count is compared as well, so a list that holds another number of items is still rebuilt.
    if (rows == rows_ && list_->count() == int(rows_.size())) return;
    rows_ = std::move(rows);
    rebuild();
}

// selected_ is set first because rebuild() looks for it to mark the row. The rebuild mutes the
// list's own signal, so the callback is called here, even when the id is the same as before.
void FilterListPane::select(std::optional<Uuid> id) {
    selected_ = id;
    rebuild();
    if (actions_.selectionChanged) actions_.selectionChanged();
}

// The order matters: makeRow fills the field from renameText_ and makes one only for the id in
// renaming_, so both are set before the rebuild. The field is looked up afterwards, since the
// rebuild replaces the row widgets.
void FilterListPane::beginRename(const Uuid& id) {
    for (const auto& row : rows_)
        if (row.id == id) renameText_ = row.name;
    renaming_ = id;
    rebuild();
    if (auto* field = rowWidget(id) ? rowWidget(id)->findChild<QLineEdit*>() : nullptr) {
        field->setFocus();
        field->selectAll();
    }
}

// Searches the items by the id text that rebuild() stored; null when no row has this id. The
// result is valid only until the next rebuild.
QWidget* FilterListPane::rowWidget(const Uuid& id) const {
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(idRole).toString() == QString::fromStdString(id.uuidString()))
            return list_->itemWidget(list_->item(i));
    return nullptr;
}

void FilterListPane::rebuild() {
    // setCurrentItem below emits currentItemChanged; without this flag each rebuild would report a
    // selection the user did not make.
    rebuilding_ = true;
    list_->clear();
    for (const auto& row : rows_) {
        auto* item = new QListWidgetItem;
        item->setData(idRole, QString::fromStdString(row.id.uuidString()));
        // Rows are 28 pixels high; the list stretches them to its width, so the hint asks for
        // none.
        item->setSizeHint(QSize(0, 24 + 4));
        // Without the drop flag a row cannot be dropped onto another one, only between rows.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        list_->addItem(item);
        list_->setItemWidget(item, makeRow(row));
        // With no selection the comparison is false for each row, so none becomes current.
        if (row.id == selected_) list_->setCurrentItem(item);
    }
    // A stale selection highlights nothing, but the remove button stays for it.
    remove_->setEnabled(selected_.has_value());
    empty_->setVisible(rows_.empty());
    empty_->setGeometry(list_->viewport()->rect());
    rebuilding_ = false;
}

QWidget* FilterListPane::makeRow(const FilterRowData& row) {
    const auto& space = Theme::space();
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("filterRow"));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(int(space.s), 0, int(space.s), 0);
    line->setSpacing(int(space.s));
    auto* check = new QCheckBox;
    check->setChecked(row.enabled);
    check->setToolTip(row.enabled ? QStringLiteral("Turn this filter off")
                                  : QStringLiteral("Turn this filter on"));
    // A copy for the handlers below: `row` refers into rows_, which setRows replaces while the
    // widget may still be in use.
    const Uuid id = row.id;
    // Connected after setChecked, so building a row for an enabled filter does not call the toggle
    // action.
    connect(check, &QCheckBox::toggled, this, [this, id](bool on) {
        if (actions_.toggle) actions_.toggle(id, on);
    });
    line->addWidget(check);
    auto* icon = new QLabel;
    icon->setFixedWidth(16);
    icon->setPixmap(filterSymbol(row.symbol,
                                 Theme::color(row.enabled ? ThemeColor::secondary : ThemeColor::tertiary), 14,
                                 devicePixelRatioF()));
    line->addWidget(icon);
    if (renaming_ == row.id) {
        auto* field = new QLineEdit(renameText_);
        field->setPlaceholderText(QStringLiteral("Name"));
        field->setObjectName(QStringLiteral("renameField"));
        // Each keystroke is kept, so a rebuild in the middle of a rename makes the field again
        // with the text typed so far.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { renameText_ = text; });
        // After the key has gone through: the sheet must still see the field, not close on Return.
        connect(field, &QLineEdit::returnPressed, this, [this, id] {
            QTimer::singleShot(0, this, [this, id, text = renameText_] {
                // Cleared before the action, so that rows set during it are already built with a
                // label instead of the field.
                renaming_.reset();
                if (actions_.rename) actions_.rename(id, text);
                // A rename that changes nothing, such as a blank name, brings no new rows; this
                // call still swaps the field for the label.
                rebuild();
            });
        });
        line->addWidget(field, 1);
    } else {
        auto* name = new QLabel(row.name);
        name->setObjectName(QStringLiteral("filterName"));
        tintText(name, row.enabled ? ThemeColor::text : ThemeColor::tertiary);
        line->addWidget(name, 1);
    }
    return widget;
}

void FilterListPane::showMenu(const Uuid& id, const QPoint& global) {
    // exec() blocks until the menu closes, so the menu can live on the stack; the entries copy the
    // id.
    QMenu menu(this);
    menu.addAction(QStringLiteral("Rename"), this, [this, id] { beginRename(id); });
    menu.addAction(QStringLiteral("Duplicate"), this, [this, id] {
        if (actions_.duplicate) actions_.duplicate(id);
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Remove"), this, [this, id] {
        if (actions_.remove) actions_.remove(id);
    });
    menu.exec(global);
}

void FilterListPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The viewport may still have its old size here; the overlay layout then corrects the empty
    // view.
    empty_->setGeometry(list_->viewport()->rect());
}

} // namespace divezuz::filters
