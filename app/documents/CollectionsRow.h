#pragma once
/// One entry of the collections-and-profiles list: the active mark, the name (or its rename field),
/// the "ACTIVE" / "ON AIR" chip and when it was last saved.

#include "app/documents/CollectionsSheetRules.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace divezuz::kit {
class Chip;
}

namespace divezuz::documents {

class CollectionsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 28;

    /// `renameText` fills the field of a row that is being renamed.
    CollectionsRow(const RowLook& look, const QString& renameText, QWidget* parent = nullptr);

    const RowLook& look() const { return look_; }
    /// Only while the row is being renamed.
    QLineEdit* nameField() const { return field_; }
    QLabel* nameLabel() const { return name_; }
    kit::Chip* chip() const { return chip_; }

    /// The abbreviated month, the day, and the time in the user's locale.
    static QString modifiedText(Date modified);

signals:
    void renameTextChanged(const QString& text);
    /// Return in the name field.
    void commitRename();
    /// Escape in the name field.
    void cancelRename();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RowLook look_;
    QLineEdit* field_ = nullptr;
    QLabel* name_ = nullptr;
    kit::Chip* chip_ = nullptr;
};

} // namespace divezuz::documents
