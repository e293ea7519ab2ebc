#pragma once
/// "Advanced Audio Properties": every source with sound in one table, edited in place. It keeps no
/// document data: each change is an undoable edit through the model, and the table follows the
/// document and the mixer's focus while it is open.

// Qt first: moc reads the standard headers that Uuid.h pulls in only after Qt's own.
#include <QDialog>

#include "platform/foundation/Uuid.h"

#include <vector>

class QScrollArea;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class EmptyStateView;
}

namespace divezuz::mixer {

class AudioPropertiesRow;

class AudioPropertiesSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 1140;
    static constexpr int sheetHeight = 520;

    explicit AudioPropertiesSheet(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();

    const std::vector<AudioPropertiesRow*>& rows() const { return rows_; }
    kit::EmptyStateView* emptyState() const { return empty_; }
    QScrollArea* rowsArea() const { return rowsArea_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    qt::QtAppModel& model_;
    QScrollArea* rowsArea_;
    QWidget* rowsColumn_;
    kit::EmptyStateView* empty_;
    std::vector<AudioPropertiesRow*> rows_;
    std::vector<Uuid> shown_;
};

} // namespace divezuz::mixer
