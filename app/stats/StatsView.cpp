#include "app/stats/StatsView.h"

#include "app/kit/SmallViews.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/live/DebugFixtures.h"
#include "app/live/ElidedLabel.h"
#include "app/model/AppModel.h"
#include "app/model/ModelServices.h"
#include "app/model/SourceProblems.h"
#include "app/qt/QtAppModel.h"
#include "app/stats/SessionFigures.h"
#include "app/stats/StatsRules.h"
#include "app/window/ModelChanges.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/image/GpuDevice.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace divezuz::stats {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

ThemeColor colorOf(Tone tone) {
    switch (tone) {
    case Tone::text:
        return ThemeColor::text;
    case Tone::secondary:
        return ThemeColor::secondary;
    case Tone::tertiary:
        return ThemeColor::tertiary;
    case Tone::warn:
        return ThemeColor::warn;
    case Tone::error:
        return ThemeColor::error;
    }
    return ThemeColor::text;
}

void styleLabel(QLabel& l, ThemeFont font, QFont::Weight weight, ThemeColor color) {
    QFont f = Theme::font(font);
    f.setWeight(weight);
    l.setFont(f);
    l.setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::color(color).name(QColor::HexArgb)));
}

QLabel* textLabel(const std::string& text, ThemeFont font, QFont::Weight weight, ThemeColor color) {
    auto* l = new QLabel(QString::fromStdString(text));
    styleLabel(*l, font, weight, color);
    return l;
}

/// A label that wraps its text within at most its maximum width. A layout asks a label's height for the
/// whole width it offers, also past the label's maximum; answered for that width, a sentence that wraps to
/// more lines at its own narrower width would be cut off at the bottom.
class WrappedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override {
        return QLabel::heightForWidth(std::min(width, maximumWidth()));
    }
};

/// `text` wrapped within `maximumWidth` pixels.
QLabel* wrappedLabel(const std::string& text, ThemeFont font, QFont::Weight weight, ThemeColor color,
                     int maximumWidth = QWIDGETSIZE_MAX) {
    auto* l = new WrappedLabel;
    l->setText(QString::fromStdString(text));
    styleLabel(*l, font, weight, color);
    l->setWordWrap(true);
    l->setMaximumWidth(maximumWidth);
    return l;
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

struct Tile {
    const char* label;
    std::string value;
};

void addTiles(QVBoxLayout* into, const std::vector<Tile>& tiles) {
    auto* row = new QHBoxLayout;
    row->setSpacing(static_cast<int>(Theme::space().xl));
    for (const Tile& tile : tiles) {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(textLabel(tile.label, ThemeFont::caption, QFont::DemiBold, ThemeColor::secondary));
        QLabel* value = textLabel(tile.value, ThemeFont::statLarge, QFont::DemiBold, ThemeColor::text);
        value->setObjectName(QString::fromUtf8(tile.label));
        column->addWidget(value);
        row->addLayout(column);
    }
    row->addStretch();
    into->addLayout(row);
}

struct Column {
    const char* title;
    int width;
    bool leading;
};

/// A name cell: up to its column's width, shortened with an ellipsis when the window is narrower; the
/// whole name is in its tooltip.
QLabel* nameLabel(const std::string& text, ThemeFont font, QFont::Weight weight, ThemeColor color,
                  int width) {
    auto* l = new live::ElidedLabel(Qt::ElideRight);
    l->setText(QString::fromStdString(text));
    QFont f = Theme::font(font);
    f.setWeight(weight);
    l->setFont(f);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Theme::color(color));
    l->setPalette(palette);
    l->setToolTip(l->text());
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    l->setMaximumWidth(width);
    return l;
}

/// The width a figure column needs: its designed width, or more when its title or a figure is wider,
/// so figures are never cut.
int figureWidth(const Column& column, const std::vector<std::vector<Cell>>& rows, std::size_t c) {
    QFont titleFont = Theme::font(ThemeFont::caption);
    titleFont.setWeight(QFont::DemiBold);
    QFont cellFont = Theme::font(ThemeFont::stat);
    cellFont.setWeight(QFont::Medium);
    int width = std::max(column.width, QFontMetrics(titleFont).horizontalAdvance(column.title) + 2);
    const QFontMetrics cells(cellFont);
    for (const auto& row : rows)
        if (c < row.size())
            width = std::max(width, cells.horizontalAdvance(QString::fromStdString(row[c].text)) + 2);
    return width;
}

/// A table: a title row and one row of cells per entry. Figure columns keep the width their figures
/// need; name columns give way first, eliding.
QGridLayout* addTable(QVBoxLayout* into, const std::vector<Column>& columns,
                      const std::vector<std::vector<Cell>>& rows) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(static_cast<int>(Theme::space().m));
    grid->setVerticalSpacing(static_cast<int>(Theme::space().xs));
    std::vector<int> widths;
    for (std::size_t c = 0; c < columns.size(); ++c)
        widths.push_back(columns[c].leading ? columns[c].width : figureWidth(columns[c], rows, c));
    auto place = [](QLabel* label, const Column& column, int width) {
        if (!column.leading) label->setFixedWidth(width);
        label->setAlignment((column.leading ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    };
    for (std::size_t c = 0; c < columns.size(); ++c) {
        QLabel* title = columns[c].leading ? nameLabel(columns[c].title, ThemeFont::caption, QFont::DemiBold,
                                                       ThemeColor::secondary, widths[c])
                                           : textLabel(columns[c].title, ThemeFont::caption, QFont::DemiBold,
                                                       ThemeColor::secondary);
        place(title, columns[c], widths[c]);
        grid->addWidget(title, 0, static_cast<int>(c));
        if (columns[c].leading) grid->setColumnMinimumWidth(static_cast<int>(c), 0);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size() && c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            QLabel* text =
                columns[c].leading
                    ? nameLabel(cell.text, ThemeFont::stat, QFont::Medium, colorOf(cell.tone), widths[c])
                    : textLabel(cell.text, ThemeFont::stat, QFont::Medium, colorOf(cell.tone));
            place(text, columns[c], widths[c]);
            text->setObjectName(QStringLiteral("cell-%1-%2").arg(r).arg(c));
            grid->addWidget(text, static_cast<int>(r) + 1, static_cast<int>(c));
        }
    }
    grid->setColumnStretch(static_cast<int>(columns.size()), 1);
    into->addLayout(grid);
    return grid;
}

} // namespace

StatsView::StatsView(qt::QtAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("statsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The tables fit the width by shortening names instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("statsContent"));
    // The page takes the window colour from the application's palette, which follows the appearance.
    content->setAutoFillBackground(true);
    sections_ = new QVBoxLayout(content);
    int l = static_cast<int>(Theme::space().l);
    sections_->setContentsMargins(l, l, l, l);
    sections_->setSpacing(l);
    system_ = addSection(QStringLiteral("System"), QStringLiteral("systemSection"));
    canvases_ = addSection(QStringLiteral("Canvases"), QStringLiteral("canvasesSection"));
    encoders_ = addSection(QStringLiteral("Encoders"), QStringLiteral("encodersSection"));
    outputs_ = addSection(QStringLiteral("Outputs and audio"), QStringLiteral("outputsSection"));
    destinations_ = addSection(QStringLiteral("Destinations"), QStringLiteral("destinationsSection"));
    disk_ = addSection(QStringLiteral("Recording disk"), QStringLiteral("diskSection"));
    sources_ = addSection(QStringLiteral("Sources"), QStringLiteral("sourcesSection"));
    sections_->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    window::onModelChange(model, this,
                          ChangeSet(ModelChange::stats) | ModelChange::session | ModelChange::settings |
                              ModelChange::view,
                          [this] {
                              refresh();
                              if (isVisible()) readFreeSpace();
                          });
    refresh();
}

StatsView::~StatsView() {
    if (isVisible()) model_.model().setStatsPanelVisible(false);
}

QVBoxLayout* StatsView::addSection(const QString& title, const QString& name) {
    auto* section = new QVBoxLayout;
    section->setSpacing(static_cast<int>(Theme::space().s));
    section->addWidget(new kit::SectionHeader(title));
    auto* card = new kit::Surface(kit::SurfaceLevel::card, Theme::radius().m);
    card->setObjectName(name);
    auto* inside = new QVBoxLayout(card);
    int m = static_cast<int>(Theme::space().m);
    inside->setContentsMargins(m, m, m, m);
    inside->setSpacing(static_cast<int>(Theme::space().s));
    section->addWidget(card);
    sections_->addLayout(section);
    return inside;
}

void StatsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen runs one tick at once, so the figures are current.
    model_.model().setStatsPanelVisible(true);
    refresh();
    readFreeSpace();
}

void StatsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.model().setStatsPanelVisible(false);
}

void StatsView::refresh() {
    fillSystem();
    fillCanvases();
    fillEncoders();
    fillOutputs();
    fillDestinations();
    fillDisk();
    fillSources();
    widenForNewTables();
}

QSize StatsView::sizeHint() const {
    const int content = scroll_->widget()->sizeHint().width();
    return {content + scroll_->verticalScrollBar()->sizeHint().width(), QWidget::sizeHint().height()};
}

// A table that appears while the window is open (going live adds encoders and destinations) widens a
// window that was too narrow for it once; narrowing it afterwards is the user's choice and elides names.
void StatsView::widenForNewTables() {
    const int wanted = sizeHint().width();
    const bool grew = wanted > widestHint_;
    widestHint_ = std::max(widestHint_, wanted);
    QWidget* top = window();
    if (!grew || !isVisible() || top == this || top->isMaximized() || top->isFullScreen()) return;
    const int extra = top->width() - width();
    if (top->width() < wanted + extra) top->resize(wanted + extra, top->height());
}

void StatsView::fillSystem() {
    const AppModel& m = model_.model();
    clear(system_);
    addTiles(system_, {{"CPU", percentText(m.cpuPercent())},
                       {"GPU", gpuText(m.gpuPercent())},
                       {"Memory", memoryText(m.memoryMB())},
                       {"Thermal", std::string(divezuz::label(m.thermalLevel()))},
                       {"Views", msText(m.compositorStats().avgViewRenderMs, 1)},
                       {"Renderer", rendererText(m.rendererChoice())}});
    QLabel* why =
        wrappedLabel(m.rendererChoice().reason, ThemeFont::caption, QFont::Normal, ThemeColor::secondary);
    why->setObjectName(QStringLiteral("rendererReason"));
    system_->addWidget(why);
}

void StatsView::fillCanvases() {
    const AppModel& m = model_.model();
    clear(canvases_);
    // Above the figures it explains: which stage is behind and what to do about it.
    if (const auto& pace = m.paceNotice()) {
        QLabel* behind = wrappedLabel(*pace, ThemeFont::body, QFont::DemiBold, ThemeColor::warn, 560);
        behind->setObjectName(QStringLiteral("paceNotice"));
        canvases_->addWidget(behind);
    }
    const EncodingSettings& encoding = m.settings().encoding;
    addTable(canvases_,
             {{"Canvas", 120, true},
              {"Rendered", 76, false},
              {"Avg render", 80, false},
              {"Worst", 64, false},
              {"Lagged", 64, false},
              {"Skipped", 64, false}},
             {canvasRow(CanvasID::landscape, m.compositorStats(), encoding.landscape.fps),
              canvasRow(CanvasID::vertical, m.compositorStats(), encoding.vertical.fps)});
    // Under the table rather than across its columns: a grid gives an item spanning columns less height
    // than its wrapped lines take.
    QLabel* note = wrappedLabel(canvasNote(m.compositorStats()), ThemeFont::caption, QFont::Normal,
                                ThemeColor::tertiary, 520);
    note->setObjectName(QStringLiteral("canvasNote"));
    canvases_->addWidget(note);
    // A thread without its graphics context falls back to the processor, which costs time: said here.
    if (const std::string problem = gpuContextProblem(); !problem.empty()) {
        QLabel* gpu = wrappedLabel(gpuProblemText(problem), ThemeFont::caption, QFont::DemiBold,
                                   ThemeColor::error, 520);
        gpu->setObjectName(QStringLiteral("gpuProblem"));
        canvases_->addWidget(gpu);
    }
}

void StatsView::fillEncoders() {
    const AppModel& m = model_.model();
    clear(encoders_);
    if (m.encoderStats().empty()) {
        QLabel* empty =
            textLabel(encodersEmptyText(m.isLive()), ThemeFont::body, QFont::Normal, ThemeColor::secondary);
        empty->setObjectName(QStringLiteral("encodersEmpty"));
        encoders_->addWidget(empty);
        return;
    }
    std::vector<std::vector<Cell>> rows;
    for (const EncoderStats& e : m.encoderStats())
        rows.push_back(encoderRow(e));
    addTable(encoders_,
             {{"Encode", 220, true},
              {"Used by", 110, true},
              {"FPS", 48, false},
              {"Queue", 52, false},
              {"Dropped", 64, false},
              {"Worst submit", 92, false},
              {"Bitrate", 84, false}},
             rows);
}

void StatsView::fillOutputs() {
    AppModel& m = model_.model();
    clear(outputs_);
    SessionFigures session = SessionFigures::read(m);
    AudioMixer& mixer = m.engine().mixer();
    addTiles(outputs_,
             {{"Recording", recordingText(m.isRecording(), m.recordingPaused(), session.recordingBytes)},
              {"Replay buffer", replayText(m.isReplayActive(), m.settings().recording.replaySeconds)},
              {"Mixer blocks", std::to_string(mixer.blocksRendered())},
              {"Mixer jumps", std::to_string(mixer.jumps())},
              {"Sound lost", soundLostText(mixer.lateFrames())},
              {"Monitoring", monitoringText(m.monitorDeviceName())}});
    if (session.audioEncodes.empty()) return;
    std::vector<std::vector<Cell>> rows;
    for (const auto& encode : session.audioEncodes) {
        const AudioTrackProfile& p = encode.profile;
        rows.push_back({{p.id, Tone::secondary},
                        {std::to_string(p.mixTrack), Tone::text},
                        {kHzText(p.sampleRate), Tone::text},
                        {std::to_string(p.bitrateKbps) + " kb/s", Tone::text},
                        {audioUsersText(encode.users), Tone::tertiary}});
    }
    addTable(outputs_,
             {{"Audio encode", 120, true},
              {"Track", 50, false},
              {"Rate", 70, false},
              {"Bitrate", 70, false},
              {"Used by", 200, true}},
             rows);
}

void StatsView::fillDestinations() {
    const AppModel& m = model_.model();
    clear(destinations_);
    std::vector<OutputStats> list =
        m.debugFakeLive() ? live::DebugFixtures::fakeOutputStats(m) : destinationRows(m.outputStats());
    if (list.empty()) {
        QLabel* empty =
            textLabel("No destination is live.", ThemeFont::body, QFont::Normal, ThemeColor::secondary);
        empty->setObjectName(QStringLiteral("destinationsEmpty"));
        destinations_->addWidget(empty);
        return;
    }
    std::vector<std::vector<Cell>> rows;
    for (const OutputStats& output : list)
        rows.push_back(destinationRow(output));
    addTable(destinations_,
             {{"Destination", 140, true},
              {"State", 104, true},
              {"Bitrate", 76, false},
              {"Dropped", 92, false},
              {"Skipped", 60, false},
              {"RTT", 56, false},
              {"Queue", 60, false},
              {"Reconn.", 56, false}},
             rows);
}

void StatsView::fillDisk() {
    const AppModel& m = model_.model();
    clear(disk_);
    double kbps = estimatedKbps(m.isLive(), m.encoderStats(), m.settings().encoding);
    addTiles(disk_, {{"Folder", m.recordingFolder().filename().string()},
                     {"Free", freeText(freeBytes_)},
                     {"Bitrate", mbpsText(kbps)},
                     {"Time left", timeLeftText(freeBytes_, kbps)}});
}

void StatsView::fillSources() {
    AppModel& m = model_.model();
    clear(sources_);
    const auto problems = sourceProblems(m.collection(), m.engine());
    if (problems.empty()) {
        QLabel* fine = textLabel("Every source shows what it should.", ThemeFont::body, QFont::Normal,
                                 ThemeColor::secondary);
        fine->setObjectName(QStringLiteral("sourcesFine"));
        sources_->addWidget(fine);
        return;
    }
    for (const SourceProblem& problem : problems) {
        QLabel* line = wrappedLabel(problem.name + ": " + problem.sentence, ThemeFont::body, QFont::Normal,
                                    ThemeColor::warn, 560);
        line->setObjectName(QStringLiteral("sourceProblem"));
        sources_->addWidget(line);
    }
}

void StatsView::readFreeSpace() {
    // A hung network mount must never hold up the window: one read at a time, off the main thread,
    // and the last answer stays on screen meanwhile.
    if (readPending_) return;
    readPending_ = true;
    ++freeReads_;
    QPointer<StatsView> self(this);
    WorkerPool::shared().async([self, read = model_.model().recordingFreeSpaceReader()] {
        std::optional<std::int64_t> bytes = read();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bytes] {
                if (!self) return;
                self->readPending_ = false;
                if (self->freeBytes_ != bytes) {
                    self->freeBytes_ = bytes;
                    self->fillDisk();
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace divezuz::stats
