/*
 * Runs the dialog that lists collections or profiles and lets the user create, duplicate, rename,
 * delete, import, export and switch them; the mode picks which library is read and changed.
 * Buttons, context menu, keys and double-clicks lead to the same methods. Those take a fresh
 * snapshot from facts(), let the rule functions decide where a rule applies, and call the model.
 * refresh() then brings the widgets in line with a new snapshot, and it also runs when the model
 * reports a change. The selection, the rename in progress and the status line belong to the sheet,
 * not to the model.
 */
#include "app/documents/CollectionsSheet.h"

#include "app/documents/CollectionsRow.h"
#include "app/documents/DocumentPanels.h"
#include "app/documents/DocumentStatusView.h"
#include "app/documents/DocumentTexts.h"
#include "app/kit/FilePanel.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"
#include "app/qt/QtAppModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace divezuz::documents {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;
using live::qs;

namespace {

// Labels use the default role; backgrounds pass Window or Base instead.
void sheetTint(QWidget* widget, ThemeColor color, QPalette::ColorRole role = QPalette::WindowText) {
    QPalette palette = widget->palette();
    palette.setColor(role, Theme::color(color));
    widget->setPalette(palette);
}

// Dereferences the parsed id without a check, so every item in the list must carry a valid id
// under UserRole. rebuildRows() stores it there as text.
Uuid idOf(const QListWidgetItem* item) {
    return *Uuid::parse(item->data(Qt::UserRole).toString().toStdString());
}

} // namespace

CollectionsSheet::CollectionsSheet(qt::QtAppModel& model, DocumentMode mode, QWidget* parent)
    : QDialog(parent), model_(model), mode_(mode) {
    setObjectName(mode == DocumentMode::profiles ? QStringLiteral("profilesSheet")
                                                 : QStringLiteral("collectionsSheet"));
    setWindowTitle(qs(sheetTitle(mode)));
    setWindowModality(Qt::WindowModal);
    setFixedSize(680, 440);
    setAutoFillBackground(true);
    sheetTint(this, ThemeColor::window, QPalette::Window);

    const auto& space = Theme::space();
    const int m = static_cast<int>(space.m);
    const int l = static_cast<int>(space.l);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header: title, count, and what the library holds.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(l, l, l, m);
    header->setSpacing(static_cast<int>(space.s));
    auto* title = new QLabel(qs(sheetTitle(mode)), this);
    QFont titleFont = Theme::font(ThemeFont::title);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    sheetTint(title, ThemeColor::text);
    header->addWidget(title, 0, Qt::AlignBaseline);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("entryCount"));
    count_->setFont(Theme::font(ThemeFont::body));
    sheetTint(count_, ThemeColor::tertiary);
    header->addWidget(count_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    auto* subtitle = new QLabel(qs(sheetSubtitle(mode)), this);
    subtitle->setFont(Theme::font(ThemeFont::body));
    sheetTint(subtitle, ThemeColor::secondary);
    header->addWidget(subtitle, 0, Qt::AlignBaseline);
    stack->addLayout(header);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("documentList"));
    list_->setAccessibleName(qs(listName(mode)));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAlternatingRowColors(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAutoFillBackground(true);
    sheetTint(list_, ThemeColor::panel, QPalette::Base);
    list_->viewport()->setAutoFillBackground(true);
    // The rows are painted on the viewport, which is a widget of its own, so it gets the panel
    // colour too.
    sheetTint(list_->viewport(), ThemeColor::panel, QPalette::Base);
    // A soft selection, so that the rows' own text stays readable on it.
    const QColor selectionTint = kit::withOpacity(Theme::color(ThemeColor::accent), 0.22);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; }"
                                        "QListWidget::item:selected { background: rgba(%2, %3, %4, %5); }")
                             .arg(Theme::color(ThemeColor::panel).name())
                             .arg(selectionTint.red())
                             .arg(selectionTint.green())
                             .arg(selectionTint.blue())
                             .arg(selectionTint.alphaF()));
    auto* listInset = new QHBoxLayout;
    listInset->setContentsMargins(l, 0, l, 0);
    listInset->addWidget(list_);
    // The list has the only stretch in the stack and takes the height that header and footer leave
    // over.
    stack->addLayout(listInset, 1);

    // Footer: the live lock, the status line and the buttons.
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(l, m, l, l);
    footer->setSpacing(static_cast<int>(space.s));
    // A widget rather than a bare layout, so that refresh() can show or hide the icon and the
    // notice together.
    lockRow_ = new QWidget(this);
    auto* lock = new QHBoxLayout(lockRow_);
    lock->setContentsMargins(0, 0, 0, 0);
    lock->setSpacing(static_cast<int>(space.xs));
    lock->addWidget(new live::SymbolView(QStringLiteral("lock"), ThemeColor::secondary, 14, lockRow_), 0,
                    Qt::AlignVCenter);
    lockNotice_ = new QLabel(qs(lockNotice), lockRow_);
    lockNotice_->setFont(Theme::font(ThemeFont::body));
    lockNotice_->setWordWrap(true);
    sheetTint(lockNotice_, ThemeColor::secondary);
    lock->addWidget(lockNotice_, 1);
    footer->addWidget(lockRow_);
    statusView_ = new DocumentStatusView(this);
    footer->addWidget(statusView_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(static_cast<int>(space.s));
    // Every button made here is also kept in buttons_, where button() finds it by its text. A
    // changed title must therefore be changed in refresh() as well.
    auto addButton = [&](const QString& text, auto run) {
        auto* button = new QPushButton(text, this);
        // A focused auto-default button takes Return as a click. With this off, the key can travel
        // on to handleKey(), where Return means Switch.
        button->setAutoDefault(false);
        button->setFont(Theme::font(ThemeFont::body));
        connect(button, &QPushButton::clicked, this, run);
        buttons->addWidget(button);
        buttons_.push_back(button);
        return button;
    };
    addButton(QStringLiteral("New"), [this] { createNew(); });
    // The entry is looked up at the click, not when the button is made, and passed on as a copy.
    addButton(QStringLiteral("Duplicate"), [this] {
        if (auto e = selected()) duplicate(*e);
    });
    addButton(QStringLiteral("Rename"), [this] {
        if (auto e = selected()) beginRename(*e);
    });
    addButton(QStringLiteral("Delete…"), [this] {
        if (auto e = selected()) confirmDelete(*e);
    });
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    buttons->addWidget(divider);
    addButton(QStringLiteral("Import…"), [this] { importDocument(); });
    addButton(QStringLiteral("Export…"), [this] {
        if (auto e = selected()) exportEntry(*e);
    });
    buttons->addStretch(1);
    // Closing through reject() loses nothing, because each action has already gone to the model.
    addButton(QStringLiteral("Done"), [this] { reject(); });
    switch_ = new kit::PrimaryButton(QStringLiteral("Switch"), ThemeColor::accentFill, ThemeColor::onAccent,
                                     false, this);
    switch_->setFont(Theme::font(ThemeFont::body));
    connect(switch_, &QPushButton::clicked, this, [this] {
        if (selection_) switchTo(*selection_);
    });
    buttons->addWidget(switch_);
    footer->addLayout(buttons);
    stack->addLayout(footer);

    // Only the user's own selection changes pass the guard; those made by rebuildRows() come from
    // selection_ and must not be written back to it.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (syncingList_) return;
        const auto selected = list_->selectedItems();
        selection_ = selected.isEmpty() ? std::nullopt : std::optional(idOf(selected.front()));
        refresh();
    });
    // While a rename is open, a double-click does not switch, so the typed name is not lost to it.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!renaming_) switchTo(idOf(item));
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, &CollectionsSheet::showContextMenu);
    list_->installEventFilter(this);
    // Only document and session changes matter here: the first alters the entries, the second
    // whether the app is live. Other bits are ignored, which spares the sheet needless refreshes.
    connect(&model_, &qt::QtAppModel::changed, this, [this](unsigned bits) {
        constexpr unsigned watched =
            static_cast<unsigned>(ModelChange::documents) | static_cast<unsigned>(ModelChange::session);
        if (bits & watched) refresh();
    });

    // Comes last because refresh() touches the widgets made above. The sheet opens with the active
    // entry selected.
    selection_ = facts().activeID;
    refresh();
}

AppModel& CollectionsSheet::appModel() const {
    return model_.model();
}

// Takes a snapshot by value and does not follow later changes. Call it again after changing the
// model, as deleteEntry() does.
SheetFacts CollectionsSheet::facts() const {
    AppModel& m = appModel();
    SheetFacts f;
    f.mode = mode_;
    f.entries = mode_ == DocumentMode::profiles ? m.profiles().entries() : m.collections().entries();
    f.activeID = mode_ == DocumentMode::profiles ? m.profiles().activeID() : m.collections().activeID();
    f.isLive = m.isLive();
    f.selection = selection_;
    f.renaming = renaming_;
    return f;
}

// Returns a copy, because the pointer from selectedEntry() may point into the local snapshot,
// which ends with this call.
std::optional<LibraryEntry> CollectionsSheet::selected() const {
    const SheetFacts f = facts();
    const LibraryEntry* e = selectedEntry(f);
    return e ? std::optional(*e) : std::nullopt;
}

std::optional<LibraryEntry> CollectionsSheet::entry(const Uuid& id) const {
    // The loop keeps the temporary snapshot alive until it ends, and the entry is copied out
    // before that.
    for (const LibraryEntry& e : facts().entries)
        if (e.id == id) return e;
    return std::nullopt;
}

// The id is not checked against the library; one that is not listed leaves every row unselected.
void CollectionsSheet::setSelection(std::optional<Uuid> id) {
    selection_ = id;
    refresh();
}

// The pointer is good only until the next rebuild of the list, so don't keep it across a
// refresh(). Null when no item has the id.
CollectionsRow* CollectionsSheet::row(const Uuid& id) const {
    for (int i = 0; i < list_->count(); ++i)
        if (idOf(list_->item(i)) == id)
            return qobject_cast<CollectionsRow*>(list_->itemWidget(list_->item(i)));
    return nullptr;
}

// Compares the visible text exactly, including the "…" in titles such as "Delete…". refresh() uses
// the result without a null check, so the titles there must match the constructor's.
QAbstractButton* CollectionsSheet::button(const QString& title) const {
    if (switch_->text() == title) return switch_;
    for (QPushButton* b : buttons_)
        if (b->text() == title) return b;
    return nullptr;
}

std::vector<MenuItem> CollectionsSheet::menuFor(const std::optional<Uuid>& row) const {
    return contextMenu(facts(), row);
}

// Works from a single snapshot, so that count, lock row, list and buttons agree with each other.
// It can be called at any time after construction and changes nothing in the model.
void CollectionsSheet::refresh() {
    const SheetFacts f = facts();
    count_->setText(QString::number(f.entries.size()));
    lockRow_->setVisible(profileSwitchLocked(mode_, f.isLive));
    statusView_->setVisible(status_.has_value());
    if (status_) statusView_->setStatus(*status_);
    rebuildRows(f);

    const SheetButtons state = sheetButtons(f);
    button(QStringLiteral("New"))->setEnabled(state.newEnabled);
    button(QStringLiteral("Duplicate"))->setEnabled(state.duplicateEnabled);
    button(QStringLiteral("Rename"))->setEnabled(state.renameEnabled);
    button(QStringLiteral("Delete…"))->setEnabled(state.deleteEnabled);
    button(QStringLiteral("Export…"))->setEnabled(state.exportEnabled);
    switch_->setEnabled(state.switchEnabled);
    switch_->setToolTip(qs(state.switchHelp));
}

// Replaces the row widgets only when their looks differ from those on screen. Otherwise they stay,
// and an open rename field keeps its cursor and focus. The selection is applied in both cases.
void CollectionsSheet::rebuildRows(const SheetFacts& facts) {
    std::vector<RowLook> looks = rowLooks(facts);
    // clear() and setSelected() make the list report selection changes. Without the flag, the
    // handler would overwrite selection_, for instance with nothing after clear(), and call
    // refresh() again from inside this one.
    syncingList_ = true;
    if (looks != shownRows_) {
        list_->clear();
        for (const RowLook& look : looks) {
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, qs(look.id.uuidString()));
            item->setSizeHint(QSize(0, CollectionsRow::height));
            // Passes the text typed so far, not the entry's name, so a rebuild in the middle of a
            // rename keeps what the user has entered.
            auto* row = new CollectionsRow(look, renameText_);
            list_->setItemWidget(item, row);
            if (QLineEdit* field = row->nameField()) {
                connect(row, &CollectionsRow::renameTextChanged, this,
                        [this](const QString& text) { renameText_ = text; });
                // Copied for the handler, because look refers into a vector that is moved away
                // below, while the signal comes later.
                const Uuid id = look.id;
                // Queued: the row and its field go away with the rename.
                connect(
                    row, &CollectionsRow::commitRename, this, [this, id] { commitRename(id); },
                    Qt::QueuedConnection);
                connect(
                    row, &CollectionsRow::cancelRename, this, [this] { cancelRename(); },
                    Qt::QueuedConnection);
                // On the next turn, once the field is on screen.
                QTimer::singleShot(0, field, [field] {
                    // The field is also the timer's context object, so this does not run if the
                    // row has been deleted in the meantime.
                    field->setFocus(Qt::OtherFocusReason);
                    field->selectAll();
                });
            }
        }
        shownRows_ = std::move(looks);
    }
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setSelected(selection_ && idOf(item) == *selection_);
    }
    syncingList_ = false;
}

// Asks the rule itself instead of relying on the Switch button's state, since double-clicks and
// the menu come here as well. An older status line is dropped once the switch has been requested.
void CollectionsSheet::switchTo(const Uuid& id) {
    if (!switchGoesThrough(facts(), id)) return;
    if (mode_ == DocumentMode::profiles)
        appModel().switchProfile(id);
    else
        appModel().switchCollection(id);
    status_.reset();
    refresh();
}

// Finds the entry just added by comparing ids: with A and B before and A, B and C now, C is
// selected. If nothing is new, for instance because the model refused, selection and rows stay as
// they were and there is no refresh.
void CollectionsSheet::selectNewEntry(const std::set<Uuid>& before, bool rename) {
    const SheetFacts f = facts();
    const std::optional<Uuid> id = firstNewEntry(before, f.entries);
    if (!id) return;
    selection_ = id;
    // beginRename() refreshes by itself, hence the early return.
    if (rename)
        if (auto e = entry(*id)) return beginRename(*e);
    refresh();
}

// The ids must be collected before the model is called, or the new entry would not stand out in
// selectNewEntry(). The new entry opens with its name ready to be edited.
void CollectionsSheet::createNew() {
    const SheetFacts f = facts();
    if (!sheetButtons(f).newEnabled) return;
    const std::set<Uuid> before = entryIDs(f.entries);
    const std::string name = newEntryName(f.entries);
    if (mode_ == DocumentMode::profiles)
        appModel().newProfile(name);
    else
        appModel().newCollection(name);
    selectNewEntry(before, true);
}

void CollectionsSheet::duplicate(const LibraryEntry& original) {
    const SheetFacts f = facts();
    // Checked here too, because the menu reaches this method without passing the Duplicate button.
    if (profileSwitchLocked(mode_, f.isLive)) return;
    const std::set<Uuid> before = entryIDs(f.entries);
    const std::string name = duplicateName(original, f.entries);
    if (mode_ == DocumentMode::profiles)
        appModel().duplicateProfile(original.id, name);
    else
        appModel().duplicateCollection(original.id, name);
    selectNewEntry(before, true);
}

// Text and id have to be set before refresh(), which builds the rename field from them. A rename
// already open on another entry is dropped without being saved.
void CollectionsSheet::beginRename(const LibraryEntry& e) {
    selection_ = e.id;
    renameText_ = qs(e.name);
    renaming_ = e.id;
    refresh();
}

// Arrives through a queued connection, so the rename may have ended or moved to another entry by
// now. After two quick Returns, the second finds renaming_ empty and does nothing.
void CollectionsSheet::commitRename(const Uuid& id) {
    if (!renaming_ || *renaming_ != id) return;
    // Cleared before the model is called, so that a refresh set off by the rename already shows a
    // label instead of the field.
    renaming_.reset();
    // The entry is looked up again because it may be gone by now. When renameResult() gives no
    // name, the old one stays.
    if (auto e = entry(id))
        if (auto name = renameResult(renameText_.toStdString(), *e)) {
            if (mode_ == DocumentMode::profiles)
                appModel().renameProfile(id, *name);
            else
                appModel().renameCollection(id, *name);
        }
    refresh();
    // The field that had the focus is going away. The list takes it, so that the keys keep working
    // through eventFilter().
    list_->setFocus();
}

// The typed text is left in renameText_ and does no harm there, since beginRename() overwrites it.
void CollectionsSheet::cancelRename() {
    renaming_.reset();
    refresh();
    list_->setFocus();
}

// Opens the question and returns at once; the deletion follows from the button's signal. A second
// request while confirmation_ is set does nothing.
void CollectionsSheet::confirmDelete(const LibraryEntry& e) {
    if (!canDelete(facts(), e) || confirmation_) return;
    pendingDelete_ = e;
    const DeleteConfirmation words = deleteConfirmation(mode_, e.name);
    auto* box =
        new QMessageBox(QMessageBox::Warning, qs(words.title), qs(words.title), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setInformativeText(qs(words.message));
    box->setTextFormat(Qt::PlainText);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(remove);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    // The entry is captured by value, because the caller's copy is gone by the time a button is
    // clicked.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, e](QAbstractButton* clicked) {
        if (clicked == remove) deleteEntry(e);
    });
    // Sent for every way of closing the box, so Cancel and Escape clear the pending entry too.
    connect(box, &QMessageBox::finished, this, [this] { pendingDelete_.reset(); });
    box->open();
}

void CollectionsSheet::deleteEntry(const LibraryEntry& e) {
    // Asked again because things may have changed while the box was open, such as the active entry
    // or the live state.
    if (!canDelete(facts(), e)) return;
    if (mode_ == DocumentMode::profiles)
        appModel().deleteProfile(e.id);
    else
        appModel().deleteCollection(e.id);
    const SheetFacts after = facts();
    // A refused delete speaks through the model's alert; the line would claim what did not happen.
    const bool gone = !entry(e.id).has_value();
    // A deleted entry cannot stay selected, so the selection moves to the active one. If another
    // entry was selected, it stays so.
    if (gone && selection_ == e.id) selection_ = after.activeID;
    status_ = gone ? std::optional(deletedStatus(e.name)) : std::nullopt;
    refresh();
}

// The ids are taken before the panel opens, so that the imported entry can be told from the others
// afterwards.
void CollectionsSheet::importDocument() {
    const std::set<Uuid> before = entryIDs(facts().entries);
    QPointer<CollectionsSheet> self(this);
    AppModel& m = appModel();
    const DocumentMode mode = mode_;
    std::optional<DocumentStatus> result = documents::importDocument(mode, m, kit::FilePanel::shared(), this);
    // The sheet may have closed while the panel was up; the import stands all the same.
    if (!self) return;
    // No result also clears the line left by an earlier action.
    status_ = std::move(result);
    // Needed even though selectNewEntry() follows, because that one returns without refreshing
    // when nothing was added, and the status would not show. The imported entry is selected but
    // keeps its name, without opening a rename.
    refresh();
    selectNewEntry(before, false);
}

void CollectionsSheet::exportEntry(const LibraryEntry& e) {
    QPointer<CollectionsSheet> self(this);
    std::optional<DocumentStatus> result =
        exportDocument(mode_, e, appModel(), kit::FilePanel::shared(), this);
    // As with the import, the sheet may be gone once the panel returns, and then no member may be
    // touched.
    if (!self) return;
    status_ = std::move(result);
    refresh();
}

void CollectionsSheet::runMenuItem(MenuItem::Kind kind, const LibraryEntry& e) {
    switch (kind) {
    case MenuItem::Kind::switchTo:
        switchTo(e.id);
        break;
    case MenuItem::Kind::rename:
        beginRename(e);
        break;
    case MenuItem::Kind::duplicate:
        duplicate(e);
        break;
    case MenuItem::Kind::exportEntry:
        exportEntry(e);
        break;
    case MenuItem::Kind::remove:
        confirmDelete(e);
        break;
    // Dividers get no action in showContextMenu(); the case only completes the switch.
    case MenuItem::Kind::divider:
        break;
    }
}

// The position is in viewport coordinates, which is what itemAt() expects and why the viewport
// maps it to the screen. Outside the rows no menu opens.
void CollectionsSheet::showContextMenu(const QPoint& at) {
    QListWidgetItem* item = list_->itemAt(at);
    if (!item) return;
    const Uuid id = idOf(item);
    const std::vector<MenuItem> items = menuFor(id);
    if (items.empty()) return;
    QMenu menu(this);
    for (const MenuItem& entryItem : items) {
        if (entryItem.kind == MenuItem::Kind::divider) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(qs(entryItem.title));
        action->setEnabled(entryItem.enabled);
        const MenuItem::Kind kind = entryItem.kind;
        // Keeps the id and not the entry, so the action works on the entry as it is when chosen
        // and does nothing if it has been deleted.
        connect(action, &QAction::triggered, this, [this, kind, id] {
            if (auto e = entry(id)) runMenuItem(kind, *e);
        });
    }
    menu.exec(list_->viewport()->mapToGlobal(at));
}

// Returns true when the key is used up. Escape ends an open rename first and closes the sheet only
// on the next press. Delete and Return count as used even when they do nothing, for example during
// a rename, so neither the list nor the dialog acts on them.
bool CollectionsSheet::handleKey(int key) {
    switch (key) {
    case Qt::Key_Escape:
        if (renaming_)
            cancelRename();
        else
            reject();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!renaming_)
            if (auto e = selected()) confirmDelete(*e);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The button's state stands for the rule as of the last refresh(); switchTo() asks again
        // with fresh facts.
        if (!renaming_ && switch_->isEnabled() && selection_) switchTo(*selection_);
        return true;
    default:
        return false;
    }
}

void CollectionsSheet::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event->key())) QDialog::keyPressEvent(event);
}

// Only plain keys are taken over; with a modifier held, the list handles the key itself. A key
// that handleKey() does not know, such as an arrow, gives false and still moves the selection in
// the list.
bool CollectionsSheet::eventFilter(QObject* watched, QEvent* event) {
    // The list would take Delete and Return for itself (type-to-search, activation).
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier)
        return handleKey(static_cast<QKeyEvent*>(event)->key());
    return QDialog::eventFilter(watched, event);
}

} // namespace divezuz::documents
