#include "app/live/LiveSheets.h"

#include "app/live/DestinationEditor.h"
#include "app/live/SummarySheet.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

namespace divezuz::live {

LiveSheets::LiveSheets(qt::QtAppModel& model, QWidget* window)
    : QObject(window), model_(model), window_(window) {
    connect(&model_, &qt::QtAppModel::sessionChanged, this, &LiveSheets::refresh);
    refresh();
}

DestinationEditor* LiveSheets::editor() const {
    return editor_;
}

SummarySheet* LiveSheets::summarySheet() const {
    return summary_;
}

void LiveSheets::edit(const Destination& destination) {
    if (editor_) {
        editor_->close();
    }
    editor_ = new DestinationEditor(model_, destination, window_->window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void LiveSheets::refresh() {
    const auto& summary = model_.model().summary();
    if (!summary) {
        if (summary_) {
            summary_->close();
        }
        shownSummary_.reset();
        return;
    }
    if (shownSummary_ == summary->id) {
        return;
    }
    // A newer summary replaces the one on screen.
    if (summary_) {
        summary_->disconnect(this);
        summary_->close();
    }
    shownSummary_ = summary->id;
    summary_ = new SummarySheet(*summary, window_->window());
    summary_->setAttribute(Qt::WA_DeleteOnClose);
    Uuid id = summary->id;
    connect(summary_, &QDialog::finished, this, [this, id] {
        summary_ = nullptr;
        const auto& current = model_.model().summary();
        if (current && current->id == id) {
            model_.model().clearSummary();
        }
    });
    summary_->open();
}

} // namespace divezuz::live
