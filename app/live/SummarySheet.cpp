#include "app/live/SummarySheet.h"

#include "app/kit/FileReveal.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/ElidedLabel.h"
#include "app/live/LiveRules.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

SummarySheet::SummarySheet(SessionSummary summary, QWidget* parent)
    : QDialog(parent), summary_(std::move(summary)) {
    reveal = kit::showInFileManager;
    setObjectName(QStringLiteral("summarySheet"));
    // A recording alone has no destinations to account for.
    const bool recordingOnly = summary_.outputs.empty();
    setWindowTitle(recordingOnly ? QStringLiteral("Recording ended") : QStringLiteral("Stream ended"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    title_ = qs(summaryTitle(summary_.duration, recordingOnly));
    auto* title = new QLabel(title_, this);
    title->setFont(Theme::font(ThemeFont::title));
    stack->addWidget(title);

    table_ = new QTableWidget(static_cast<int>(summary_.outputs.size()), 5, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Destination"), QStringLiteral("Avg"),
                                       QStringLiteral("Dropped"), QStringLiteral("Reconnects"),
                                       QStringLiteral("Last state")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 5; ++column) {
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    for (int row = 0; row < table_->rowCount(); ++row) {
        const OutputStats& out = summary_.outputs[static_cast<std::size_t>(row)];
        const QString cells[] = {qs(out.name), qs(summaryAverage(out.bytesSent, summary_.duration)),
                                 qs(summaryDropped(out.droppedFrames, out.droppedPercent)),
                                 QString::number(out.reconnects), qs(out.state.label())};
        for (int column = 0; column < 5; ++column) {
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
    table_->setMinimumHeight(160);
    stack->addWidget(table_);
    table_->setVisible(!recordingOnly);
    // The outputs count only what they dropped of what they were given; frames the encoder skipped were
    // never given to them.
    const bool several = summary_.encoders.size() > 1;
    for (const EncoderStats& encode : summary_.encoders) {
        auto* skipped = new QLabel(
            qs(summarySkipped(encode.droppedBeforeEncode, encode.framesIn, several ? encode.summary : "")),
            this);
        skipped->setObjectName(QStringLiteral("encoderSkipped"));
        skipped->setWordWrap(true);
        stack->addWidget(skipped);
    }

    if (!summary_.recordings.empty()) {
        auto* heading = new QLabel(QStringLiteral("Recordings"), this);
        heading->setFont(Theme::font(ThemeFont::headline));
        stack->addWidget(heading);
        for (const std::filesystem::path& file : summary_.recordings) {
            auto* row = new QHBoxLayout;
            row->addWidget(new SymbolView(QStringLiteral("film"), ThemeColor::text, 16, this));
            auto* name = new ElidedLabel(Qt::ElideMiddle, this);
            name->setText(qs(file.filename().string()));
            name->setToolTip(qs(file.string()));
            row->addWidget(name, 1);
            auto* show = new QPushButton(QStringLiteral("Show in File Manager"), this);
            show->setAutoDefault(false);
            QString path = qs(file.string());
            connect(show, &QPushButton::clicked, this, [this, path] {
                if (reveal) {
                    reveal(path);
                }
            });
            row->addWidget(show);
            stack->addLayout(row);
        }
    }

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    stack->addLayout(footer);
}

QString SummarySheet::title() const {
    return title_;
}

} // namespace divezuz::live
