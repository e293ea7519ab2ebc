#include "app/mixer/AudioPropertiesSheet.h"

#include "app/kit/EmptyStateView.h"
#include "app/kit/KitButton.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"
#include "app/mixer/AudioPropertiesRow.h"
#include "app/mixer/AudioPropertiesRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <map>
#include <numeric>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;

namespace {

QLabel* captionLabel(const QString& text, const QString& role, bool strong) {
    auto* label = new QLabel(text);
    label->setFont(Theme::font(strong ? kit::ThemeFont::captionStrong : kit::ThemeFont::caption));
    live::setRole(label, role);
    return label;
}

QHBoxLayout* barLayout(QWidget* bar) {
    const auto& space = Theme::space();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(int(space.l), int(space.m), int(space.l), int(space.m));
    return row;
}

QScrollArea* plainScroll() {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

AudioPropertiesSheet::AudioPropertiesSheet(qt::QtAppModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("audioProperties"));
    setWindowTitle(QStringLiteral("Advanced Audio Properties"));
    setFixedSize(sheetWidth, sheetHeight);
    setFont(Theme::font(kit::ThemeFont::body));
    const auto& space = Theme::space();
    const int m = int(space.m);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget;
    QHBoxLayout* top = barLayout(header);
    auto* title = new QLabel(QStringLiteral("Advanced Audio Properties"));
    QFont titleFont = Theme::font(kit::ThemeFont::title);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    top->addWidget(title);
    top->addStretch(1);
    top->addWidget(captionLabel(QStringLiteral("Push-to-talk keys: Settings → Hotkeys"),
                                QStringLiteral("tertiary"), false));
    root->addWidget(header);
    root->addWidget(new kit::Hairline);

    // The table: titles over rows, wider than the sheet on small fonts, so it scrolls sideways.
    const auto& widths = AudioPropertiesRow::columnWidths;
    int tableWidth = std::accumulate(widths.begin(), widths.end(), 0) + 8 * m;
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("audioPropertiesTable"));
    // Scroll areas fill what they hold with the platform's colour; the table sits on the sheet.
    table->setStyleSheet(QStringLiteral("QWidget#audioPropertiesTable { background: transparent; }"));
    table->setFixedWidth(tableWidth);
    auto* tableStack = new QVBoxLayout(table);
    tableStack->setContentsMargins(0, 0, 0, 0);
    tableStack->setSpacing(0);

    auto* titles = new QWidget;
    titles->setFixedHeight(28);
    auto* titleRow = new QHBoxLayout(titles);
    titleRow->setContentsMargins(m, 0, m, 0);
    titleRow->setSpacing(m);
    const char* names[] = {"Source",      "Volume",     "Mute",   "Balance",
                           "Sync offset", "Monitoring", "Tracks", "Push-to"};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        QLabel* label = captionLabel(QString::fromUtf8(names[i]), QStringLiteral("secondary"), true);
        label->setFixedWidth(widths[i]);
        titleRow->addWidget(label);
    }
    titleRow->addStretch(1);
    tableStack->addWidget(titles);
    tableStack->addWidget(new kit::Hairline);

    auto* body = new QWidget;
    auto* bodyStack = new QStackedLayout(body);
    bodyStack->setStackingMode(QStackedLayout::StackAll);
    rowsArea_ = plainScroll();
    rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsColumn_ = new QWidget;
    rowsColumn_->setObjectName(QStringLiteral("audioPropertiesRows"));
    rowsColumn_->setStyleSheet(QStringLiteral("QWidget#audioPropertiesRows { background: transparent; }"));
    auto* column = new QVBoxLayout(rowsColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    rowsArea_->setWidget(rowsColumn_);
    empty_ =
        new kit::EmptyStateView(QStringLiteral("waveform"), QStringLiteral("No audio sources"),
                                QStringLiteral("Add a microphone, desktop audio or a media source first."));
    bodyStack->addWidget(rowsArea_);
    bodyStack->addWidget(empty_);
    tableStack->addWidget(body, 1);

    auto* sideways = plainScroll();
    sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideways->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sideways->setWidget(table);
    root->addWidget(sideways, 1);
    root->addWidget(new kit::Hairline);

    auto* footer = new QWidget;
    QHBoxLayout* bottom = barLayout(footer);
    bottom->addWidget(captionLabel(
        QStringLiteral("Sync offset delays a source (positive) to line it up with its picture; up to 2 s."),
        QStringLiteral("tertiary"), false));
    bottom->addStretch(1);
    auto* done = new kit::PrimaryButton(QStringLiteral("Done"), ThemeColor::accentFill, ThemeColor::onAccent);
    done->setObjectName(QStringLiteral("audioPropertiesDone"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done);
    root->addWidget(footer);

    window::onModelChange(model_, this, ChangeSet(ModelChange::collection) | ModelChange::view,
                          [this] { refresh(); });
    refresh();
}

void AudioPropertiesSheet::refresh() {
    const AppModel& m = model_.model();
    std::vector<SourceDescriptor> sources = audioPropertiesSources(m.collection());
    std::vector<Uuid> ids;
    for (const SourceDescriptor& s : sources)
        ids.push_back(s.id);
    auto* column = static_cast<QVBoxLayout*>(rowsColumn_->layout());
    // Rows are kept while the list stays the same, so a control being used is never rebuilt under it.
    if (ids != shown_) {
        std::map<Uuid, AudioPropertiesRow*> kept;
        for (AudioPropertiesRow* row : rows_) {
            column->removeWidget(row);
            kept[row->source()] = row;
        }
        rows_.clear();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            AudioPropertiesRow* row = nullptr;
            if (auto found = kept.extract(sources[i].id))
                row = found.mapped();
            else
                row = new AudioPropertiesRow(model_, sources[i], rowsColumn_);
            column->insertWidget(static_cast<int>(i), row);
            rows_.push_back(row);
        }
        for (auto& [id, row] : kept)
            row->deleteLater();
        shown_ = ids;
    }
    for (std::size_t i = 0; i < sources.size(); ++i)
        rows_[i]->refresh(sources[i], m.mixerFocusID() == sources[i].id);
    empty_->setVisible(sources.empty());
    rowsArea_->setVisible(!sources.empty());
}

void AudioPropertiesSheet::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return in a field commits that field; anywhere else it is Done.
    if (enter && !qobject_cast<QLineEdit*>(focusWidget())) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace divezuz::mixer
