#pragma once
/// What a finished stream leaves behind: how long it ran, one table row per output (average rate,
/// dropped frames, reconnects, last state), what each encode skipped before sending, and the recordings
/// finished with it, each shown in the file manager on request.

#include "app/model/SessionSummary.h"

#include <QDialog>

#include <functional>

class QTableWidget;

namespace divezuz::live {

class SummarySheet : public QDialog {
    Q_OBJECT
public:
    /// Window-modal over `parent`'s window.
    SummarySheet(SessionSummary summary, QWidget* parent);

    const SessionSummary& summary() const { return summary_; }
    QString title() const;
    QTableWidget* table() const { return table_; }
    /// Shows a file in the file manager; replaceable by tests.
    std::function<void(const QString& path)> reveal;

private:
    SessionSummary summary_;
    QString title_;
    QTableWidget* table_;
};

} // namespace divezuz::live
