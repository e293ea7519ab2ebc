#pragma once
/// The sheet that manages one document library, the scene collections or the studio profiles: the
/// entries with the active one marked; switch, create, duplicate, rename in place, delete after a
/// confirmation, import and export. While live the profile in use is locked. Every change goes through
/// the model; the sheet holds only what it shows.

#include "app/documents/CollectionsSheetRules.h"
#include "app/documents/DocumentStatus.h"
#include "app/model/DocumentMode.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;

namespace divezuz {
class AppModel;
}
namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class PrimaryButton;
}

namespace divezuz::documents {

class CollectionsRow;
class DocumentStatusView;

class CollectionsSheet : public QDialog {
    Q_OBJECT
public:
    /// Window-modal over `parent`'s window; the active entry starts selected.
    CollectionsSheet(qt::QtAppModel& model, DocumentMode mode, QWidget* parent = nullptr);

    DocumentMode mode() const { return mode_; }
    SheetFacts facts() const;
    const std::optional<Uuid>& selection() const { return selection_; }
    void setSelection(std::optional<Uuid> id);
    const std::optional<Uuid>& renaming() const { return renaming_; }
    const std::optional<DocumentStatus>& status() const { return status_; }

    // What the buttons, the context menu, the keys and double-clicks do.
    void switchTo(const Uuid& id);
    void createNew();
    void duplicate(const LibraryEntry& entry);
    void beginRename(const LibraryEntry& entry);
    void commitRename(const Uuid& id);
    void cancelRename();
    /// Opens the confirmation (when the entry may be deleted).
    void confirmDelete(const LibraryEntry& entry);
    void deleteEntry(const LibraryEntry& entry);
    void importDocument();
    void exportEntry(const LibraryEntry& entry);

    QListWidget* list() const { return list_; }
    /// The row of an entry, or null.
    CollectionsRow* row(const Uuid& id) const;
    QAbstractButton* button(const QString& title) const;
    QLabel* lockNoticeLabel() const { return lockNotice_; }
    DocumentStatusView* statusView() const { return statusView_; }
    /// The open delete confirmation, or null.
    QMessageBox* deleteConfirmationBox() const { return confirmation_; }
    /// The context menu's items for a row, as the menu would show them.
    std::vector<MenuItem> menuFor(const std::optional<Uuid>& row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppModel& appModel() const;
    void refresh();
    void rebuildRows(const SheetFacts& facts);
    void selectNewEntry(const std::set<Uuid>& before, bool rename);
    void runMenuItem(MenuItem::Kind kind, const LibraryEntry& entry);
    void showContextMenu(const QPoint& at);
    /// Return, Escape and Delete as the sheet takes them; false for any other key.
    bool handleKey(int key);
    std::optional<LibraryEntry> entry(const Uuid& id) const;
    std::optional<LibraryEntry> selected() const;

    qt::QtAppModel& model_;
    const DocumentMode mode_;
    std::optional<Uuid> selection_;
    std::optional<Uuid> renaming_;
    QString renameText_;
    std::optional<LibraryEntry> pendingDelete_;
    std::optional<DocumentStatus> status_;

    QLabel* count_;
    QListWidget* list_;
    QLabel* lockNotice_;
    QWidget* lockRow_;
    DocumentStatusView* statusView_;
    std::vector<QPushButton*> buttons_;
    kit::PrimaryButton* switch_;
    QPointer<QMessageBox> confirmation_;
    std::vector<RowLook> shownRows_;
    bool syncingList_ = false;
};

} // namespace divezuz::documents
