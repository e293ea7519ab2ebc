/*
 * Keeps a column of mixer rows in step with the model. refresh() reads the audio sources and which
 * of them are heard, compares both with the lists it last showed, and calls rebuild() only when
 * they differ; size() then settles visibility, scroll bar and height in either case. setRows()
 * changes the row limit or the fill mode and goes straight to size(), leaving the rows alone. Rows
 * come from the view slots, with a plain label standing in where a slot makes nothing.
 */
#include "app/window/CompactMixer.h"

#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/WindowModelReads.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// A row until the mixer strips are there: the source's name, dimmed when the program does not
/// play it.
class PlainMixerRow : public QLabel {
public:
    // No source means the master row, which gets the headline font and is never dimmed. The role
    // is set only here; a source that starts or stops being heard gets a new row, because
    // CompactMixer rebuilds when the active flags change.
    PlainMixerRow(qt::QtAppModel& model, std::optional<Uuid> source, bool active, QWidget* parent)
        : QLabel(parent), model_(model), source_(source) {
        setFixedHeight(static_cast<int>(mixerRowHeight));
        setFont(Theme::font(source ? ThemeFont::body : ThemeFont::headline));
        setProperty("role", active || !source ? QString() : QStringLiteral("secondary"));
        connect(&model_, &qt::QtAppModel::collectionChanged, this, &PlainMixerRow::refresh);
        refresh();
    }

private:
    void refresh() {
        if (!source_) {
            setText(QStringLiteral("Master"));
            return;
        }
        // Looked up by id on each collection change, so a rename reaches the label without a
        // rebuild. A source no longer in the collection leaves the text blank.
        const SourceDescriptor* source = model_.model().collection().source(*source_);
        setText(source ? QString::fromStdString(source->name) : QString());
    }

    qt::QtAppModel& model_;
    std::optional<Uuid> source_;
};

} // namespace

// The extra one is the master row. With xs at 4 and a limit of 4, two sources give k = 3 and 132 +
// 8 = 140; six sources stop at k = 4 and 176 + 12 = 188, and the rest scroll.
double mixerScrollHeight(int sources, int maxRows, double xs) {
    int k = std::min(sources + 1, maxRows);
    return mixerRowHeight * k + xs * (k - 1);
}

// The master row takes one place, so a limit of 4 holds three sources, and the fourth is the first
// to need scrolling. A filling mixer has no height known here, so it leaves the decision to the
// scroll area's as-needed policy.
bool mixerShowsIndicators(int sources, int maxRows, bool fill) {
    return fill || sources >= maxRows;
}

// The context is copied but the view slots are kept by reference and used again at each rebuild,
// so they must outlive this widget.
CompactMixer::CompactMixer(const SlotContext& context, const ViewSlots& viewSlots, int maxRows, bool fill,
                           QWidget* parent)
    : QWidget(parent), context_(context), slots_(viewSlots), maxRows_(maxRows), fill_(fill) {
    setObjectName(QStringLiteral("compactMixer"));
    setAccessibleName(QStringLiteral("Audio mixer"));
    const kit::SpaceTokens& space = Theme::space();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(space.s));

    auto* header = new QHBoxLayout;
    header->setSpacing(static_cast<int>(space.s));
    auto* title = new QLabel(QStringLiteral("Audio"), this);
    title->setFont(Theme::font(ThemeFont::headline));
    advanced_ = new kit::RowActionButton(QStringLiteral("Advanced"), ThemeColor::secondary, this);
    advanced_->setIcon(kit::Icons::icon(QStringLiteral("slider.horizontal.3")));
    advanced_->setToolTip(
        QStringLiteral("Tracks, balance, sync offset, monitoring, push-to-talk (Ctrl+Alt+A)"));
    connect(advanced_, &QAbstractButton::clicked, this,
            [this] { context_.model.model().setAudioPropertiesShown(true); });
    header->addWidget(title);
    header->addStretch();
    header->addWidget(advanced_);
    stack->addLayout(header);

    empty_ =
        new QLabel(QStringLiteral("No audio yet. Add a microphone or desktop audio from Add Source."), this);
    empty_->setFont(Theme::font(ThemeFont::body));
    empty_->setProperty("role", QStringLiteral("secondary"));
    empty_->setWordWrap(true);
    stack->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("mixerRows"));
    // The rows sit on the panel itself.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QWidget#mixerRows { background: transparent; }"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(static_cast<int>(space.xs));
    scroll_->setWidget(column_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Exactly one of the scroll area and the trailing stretch takes the spare height. setRows()
    // swaps the two factors later and finds the stretch as the last item, so nothing may be added
    // to the stack after it.
    stack->addWidget(scroll_, fill_ ? 1 : 0);
    stack->addStretch(fill_ ? 0 : 1);

    connect(&context_.model, &qt::QtAppModel::collectionChanged, this, &CompactMixer::refresh);
    // Studio mode decides which scene is being edited, and so which scene-bound sources get a strip.
    connect(&context_.model, &qt::QtAppModel::settingsChanged, this, &CompactMixer::refresh);
    // With no sources the lists already match the empty ones held here, so nothing is built, but
    // size() still runs and shows the empty text.
    refresh();
}

void CompactMixer::setRows(int maxRows, bool fill) {
    if (maxRows == maxRows_ && fill == fill_) {
        return;
    }
    maxRows_ = maxRows;
    fill_ = fill;
    auto* stack = static_cast<QVBoxLayout*>(layout());
    stack->setStretchFactor(scroll_, fill_ ? 1 : 0);
    // The trailing stretch keeps a fixed-height mixer at the top.
    if (QLayoutItem* tail = stack->itemAt(stack->count() - 1); tail && tail->spacerItem()) {
        stack->setStretch(stack->count() - 1, fill_ ? 0 : 1);
    }
    // Uses the count of sources last shown, not the model's, so the height agrees with the rows
    // that exist now.
    size(static_cast<int>(shownSources_.size()));
}

void CompactMixer::refresh() {
    const AppModel& m = context_.model.model();
    std::vector<SourceDescriptor> sources = mixerSources(m);
    std::set<Uuid> heard = activeAudioSources(m);
    std::vector<Uuid> ids;
    std::vector<bool> active;
    // The two lists run in parallel and are compared in order, so a reordering also causes a
    // rebuild. A changed name does not: a row has to follow its source's name by itself.
    for (const SourceDescriptor& source : sources) {
        ids.push_back(source.id);
        active.push_back(heard.contains(source.id));
    }
    // Rows are kept by source: a fader being dragged must not be rebuilt under the pointer.
    if (ids != shownSources_ || active != shownActive_) {
        shownSources_ = ids;
        shownActive_ = active;
        rebuild(sources, active);
    }
    size(static_cast<int>(sources.size()));
}

void CompactMixer::rebuild(const std::vector<SourceDescriptor>& sources, const std::vector<bool>& active) {
    // The rows are destroyed at once, so pointers taken earlier from rows() are invalid after a
    // rebuild. Deleting a widget also takes it out of the column's layout.
    for (QWidget* row : rows_) {
        delete row;
    }
    rows_.clear();
    // Without sources there is no master row either; size() hides the scroll area and shows the
    // empty text instead.
    if (sources.empty()) {
        return;
    }
    QWidget* master = slots_.make(ViewSlot::masterRow, context_, {}, column_);
    if (!master) {
        master = new PlainMixerRow(context_.model, std::nullopt, true, column_);
    }
    rows_.push_back(master);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SlotArgs args;
        args.source = sources[i];
        args.active = active[i];
        QWidget* row = slots_.make(ViewSlot::channelRow, context_, args, column_);
        if (!row) {
            row = new PlainMixerRow(context_.model, sources[i].id, active[i], column_);
        }
        // Names the row after its source's id, replacing a name the slot's view may have set, so
        // the row can be found by source.
        row->setObjectName(QString::fromStdString(sources[i].id.uuidString()));
        rows_.push_back(row);
    }
    for (QWidget* row : rows_) {
        columnLayout_->addWidget(row);
    }
    columnLayout_->addStretch();
}

void CompactMixer::size(int sources) {
    empty_->setVisible(sources == 0);
    scroll_->setVisible(sources > 0);
    scroll_->setVerticalScrollBarPolicy(
        mixerShowsIndicators(sources, maxRows_, fill_) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // setFixedHeight sets both the minimum and the maximum, so filling has to lift both again, or
    // the area would keep the height of its last fixed size.
    if (fill_) {
        scroll_->setMinimumHeight(0);
        scroll_->setMaximumHeight(QWIDGETSIZE_MAX);
        scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        scroll_->setFixedHeight(static_cast<int>(mixerScrollHeight(sources, maxRows_, Theme::space().xs)));
        scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
}

} // namespace divezuz::window
