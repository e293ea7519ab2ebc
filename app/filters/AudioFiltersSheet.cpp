/*
 * Shows the audio filters of one source as a list beside an editor for the selected filter. The
 * sheet keeps no list of its own: an edit goes through `edits_`, which reads the current filters,
 * changes them and writes the whole list back to the model. The model's collection change then
 * calls `refresh`, which fills the rows and either updates the editor or builds a new one. A new
 * editor is built only when the selected filter's id or kind changes, so a control survives the
 * changes it causes. The widget pointers kept for the editor are valid only until the next
 * rebuild.
 */
#include "app/filters/AudioFiltersSheet.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/SoundIsolationProcessor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "app/filters/AudioParamRow.h"
#include "app/filters/AudioSheetRules.h"
#include "app/filters/EffectCatalog.h"
#include "app/filters/FilterIcons.h"
#include "app/filters/FilterListPane.h"
#include "app/filters/FilterListRules.h"
#include "app/filters/FilterReductionMeter.h"
#include "app/filters/PluginEditorRules.h"
#include "app/filters/PluginFilterEditor.h"
#include "app/kit/EmptyStateView.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Passes the length along, because a string view need not end in a zero byte.
QString filtersQs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// The order in the constructor matters: the edit callbacks, menus and panes must exist before the
// first selection and refresh, which use all of them.
AudioFiltersSheet::AudioFiltersSheet(qt::QtAppModel& model, Uuid source, QWidget* levelMeter, QWidget* parent)
    : FilterSheetFrame(model, source, QSize(820, 560), QStringLiteral("Audio Filters — "), parent),
      addMenu_(new QMenu(this)), pluginMenu_(new QMenu(QStringLiteral("Plug-in"), this)),
      editorArea_(new QScrollArea) {
    setObjectName(QStringLiteral("audioFilters"));
    // Both callbacks go to the model each time, so an edit starts from the filters as they are now
    // and not from what the sheet last displayed.
    edits_.read = [this] { return filters(); };
    edits_.write = [this](std::vector<AudioFilterSpec> list, std::string label,
                          std::optional<std::string> key) {
        model_.model().updateSourceAudioFilters(source_, std::move(list), std::move(label), std::move(key));
    };
    setWindowTitle(QStringLiteral("Audio Filters"));
    // The meter is optional. Without one the header gets no "Level" caption either.
    if (levelMeter) {
        auto* level = new QLabel(QStringLiteral("Level"));
        QFont caption = Theme::font(ThemeFont::caption);
        caption.setWeight(QFont::DemiBold);
        level->setFont(caption);
        tint(level, ThemeColor::secondary);
        header()->addWidget(level);
        levelMeter->setFixedSize(200, 12);
        levelMeter->setToolTip(QStringLiteral("This source after its filters and fader"));
        header()->addWidget(levelMeter);
    }

    for (AudioFilterKind kind : allAudioFilterKinds) {
        // A plug-in filter needs to know which plug-in it hosts, so this kind is offered through
        // the submenu, where each entry carries that reference.
        if (kind == AudioFilterKind::audioUnit) continue;
        QAction* action = addMenu_->addAction(
            QIcon(filterSymbol(filtersQs(symbol(kind)), Theme::color(ThemeColor::text), 16, devicePixelRatioF())),
            filtersQs(audioKindName(kind)));
        // The filter is created when the entry is chosen, not when the menu is built, so choosing
        // the same entry twice makes two filters.
        connect(action, &QAction::triggered, this, [this, kind] { addFilter(newAudioFilter(kind)); });
    }
    addMenu_->addSeparator();
    addMenu_->addMenu(pluginMenu_);
    // The catalogue is read on a worker; the menu shows the latest reading and asks for a fresh one.
    connect(pluginMenu_, &QMenu::aboutToShow, this, [this] {
        // Filling comes first so that the menu opens at once with the last known plug-ins. Nothing
        // here refills an open menu, so what the refresh finds appears at the next opening.
        fillPluginMenu();
        EffectCatalog::shared().refresh();
    });
    // Starts the first reading early, so the plug-ins may already be known when the submenu is
    // opened.
    EffectCatalog::shared().refresh();
    fillPluginMenu();

    FilterListActions actions;
    actions.toggle = [this](const Uuid& id, bool on) { setEnabled(id, on); };
    actions.rename = [this](const Uuid& id, const QString& text) { commitRename(id, text); };
    actions.duplicate = [this](const Uuid& id) { duplicate(id); };
    actions.remove = [this](const Uuid& id) { remove(id); };
    actions.move = [this](const std::set<std::size_t>& offsets, std::size_t to) { moveFilters(offsets, to); };
    // A new selection takes the same path as a model change, and `refresh` decides whether the
    // editor has to be rebuilt.
    actions.selectionChanged = [this] { refresh(); };
    auto* list = new FilterListPane(
        std::move(actions), addMenu_, QStringLiteral("waveform.badge.plus"),
        QStringLiteral("No audio filters"),
        QStringLiteral("Add a noise gate, noise suppression, a compressor, an EQ or a plug-in."));
    editorArea_->setWidgetResizable(true);
    editorArea_->setFrameShape(QFrame::NoFrame);
    editorArea_->setObjectName(QStringLiteral("filterEditor"));

    auto* note = new QLabel(
        QStringLiteral("Applied top to bottom, live. Real-time safe: no clicks when you change a setting."));
    note->setFont(Theme::font(ThemeFont::caption));
    tint(note, ThemeColor::tertiary);
    footer()->addWidget(note);
    // `listPane()` is used from here on, so the panes have to be in place before the selection and
    // the refresh below.
    setPanes(list, editorArea_);

    window::onModelChange(model_, this, ModelChange::collection, [this] { refresh(); });
    const auto initial = filters();
    if (!initial.empty()) listPane()->select(initial.front().id);
    // Needed in its own right: with no filters nothing gets selected, and this call is what puts
    // up the placeholder.
    refresh();
}

AudioFiltersSheet::~AudioFiltersSheet() = default;

// Returns a copy, so callers may keep it across edits. A source that has been removed and one
// without filters both give an empty list.
std::vector<AudioFilterSpec> AudioFiltersSheet::filters() const {
    const SourceDescriptor* source = model_.model().collection().source(source_);
    return source && source->audioFilters ? *source->audioFilters : std::vector<AudioFilterSpec>{};
}

void AudioFiltersSheet::addFilter(AudioFilterSpec filter) {
    // The id and kind are copied first, because the filter is moved into the list before the
    // telemetry and the selection need them.
    const Uuid id = filter.id;
    const AudioFilterKind kind = filter.kind;
    edits_.add(std::move(filter), "Add " + std::string(audioKindName(kind)));
    model_.model().services().telemetry->audioFilterAdded(kind);
    listPane()->select(id);
}

void AudioFiltersSheet::duplicate(const Uuid& id) {
    // If there was nothing to copy, the current selection is left alone.
    if (auto copy = edits_.duplicate(id)) listPane()->select(copy);
}

void AudioFiltersSheet::remove(const Uuid& id) {
    // The current selection is passed in because the answer depends on it: `edits_.remove` returns
    // what should be selected once the filter is gone.
    listPane()->select(edits_.remove(id, listPane()->selected()));
}

void AudioFiltersSheet::commitRename(const Uuid& id, const QString& text) {
    edits_.rename(id, text.toStdString());
}

void AudioFiltersSheet::moveFilters(const std::set<std::size_t>& offsets, std::size_t to) {
    edits_.move(offsets, to, "Reorder Audio Filters");
}

void AudioFiltersSheet::setEnabled(const Uuid& id, bool on) {
    edits_.setEnabled(id, on);
}

// Values sent while a control is still moving carry a key made from the filter and the parameter,
// so one drag does not fill the undo history. The final value goes without a key.
void AudioFiltersSheet::setParameter(const AudioParamSpec& param, const Uuid& id, double value, bool final) {
    std::optional<std::string> key;
    if (!final) key = settingKey("af-", id, param.key);
    edits_.update(id, "Change " + std::string(param.name), std::move(key),
                  [&](AudioFilterSpec& f) { f.set(param.key, value); });
}

// No sidechain means that the compressor reacts to its own source, as the first entry of the box
// says.
void AudioFiltersSheet::setSidechain(const Uuid& id, std::optional<Uuid> sidechain) {
    edits_.update(id, "Change Sidechain", std::nullopt,
                  [&](AudioFilterSpec& f) { f.sidechainSourceID = sidechain; });
}

// Finds a row of the filter on display. The result is null for an unknown key and also while the
// placeholder or a plug-in editor is showing, as these have no rows.
AudioParamRow* AudioFiltersSheet::parameterRow(std::string_view key) const {
    for (AudioParamRow* row : rows_)
        if (row->spec().key == key) return row;
    return nullptr;
}

void AudioFiltersSheet::fillPluginMenu() {
    pluginMenu_->clear();
    auto installed = EffectCatalog::shared().snapshot();
    // No snapshot means the reading has not finished, while an empty list further down means it
    // finished and found nothing usable. The two get different texts.
    if (!installed) {
        pluginMenu_->addAction(QStringLiteral("Looking for plug-ins…"))->setEnabled(false);
        return;
    }
    const auto effects = hostableEffects(*installed);
    if (effects.empty()) {
        pluginMenu_->addAction(QStringLiteral("No plug-in effects found"))->setEnabled(false);
        return;
    }
    for (const AudioUnitRef& ref : effects) {
        QAction* action =
            pluginMenu_->addAction(QString::fromStdString(ref.name + " — " + ref.manufacturerName));
        // The reference is copied into the handler, because the list it comes from ends with this
        // function.
        connect(action, &QAction::triggered, this,
                [this, ref] { addFilter(newAudioFilter(AudioFilterKind::audioUnit, ref)); });
    }
}

// Brings the title, the rows and the editor in line with the model. It runs after collection
// changes and selection changes, so it must be cheap and must not disturb a control in use.
void AudioFiltersSheet::refresh() {
    refreshTitle();
    const auto list = filters();
    std::vector<FilterRowData> rows;
    for (const auto& f : list)
        rows.push_back({f.id, QString::fromStdString(f.name), filtersQs(symbol(f.kind)), f.enabled});
    listPane()->setRows(std::move(rows));
    // Read after the new rows are in. If the selected id is no longer in the list, `filter` stays
    // null and the editor falls back to the placeholder.
    const auto& selected = listPane()->selected();
    auto it = selected ? std::ranges::find(list, *selected, &AudioFilterSpec::id) : list.end();
    const AudioFilterSpec* filter = it == list.end() ? nullptr : &*it;
    std::optional<std::pair<Uuid, AudioFilterKind>> shape;
    if (filter) shape = std::pair(filter->id, filter->kind);
    // The check for `editor_` covers the first call with no filters: both shapes are empty and
    // equal then, and nothing would be built. A changed value or name leaves the shape alone and
    // takes the cheaper branch.
    if (!editor_ || shape != shape_) {
        shape_ = shape;
        rebuildEditor(filter);
    } else if (filter) {
        refreshEditor(*filter);
    }
}

// Builds the editor for `filter`, or the placeholder when it is null. `filter` points into the
// caller's local list, so the handlers set up here copy the id and never keep the pointer.
void AudioFiltersSheet::rebuildEditor(const AudioFilterSpec* filter) {
    // These point to children of the old editor, which is destroyed at the end of this function,
    // so they are dropped before anything new is built.
    rows_.clear();
    reduction_ = nullptr;
    sidechain_ = nullptr;
    // A plug-in editor handed to the next plug-in filter saves the one it showed first.
    QPointer<PluginFilterEditor> keptPlugin = pluginEditor_;
    pluginEditor_ = nullptr;
    if (keptPlugin) {
        if (filter && filter->kind == AudioFilterKind::audioUnit) {
            // Taken out of the old content so that it is not destroyed along with it. The new
            // layout adopts it below.
            keptPlugin->setParent(nullptr);
        } else {
            // The next editor shows no plug-in, so this one is told to leave while it still
            // exists. It is then destroyed with the old content.
            keptPlugin->leave();
            keptPlugin = nullptr;
        }
    }
    auto* content = new QWidget;
    const auto& space = Theme::space();
    auto* column = new QVBoxLayout(content);
    const int l = int(space.l);
    column->setContentsMargins(l, l, l, l);
    column->setSpacing(int(space.m));
    placeholder_ = filter == nullptr;
    if (!filter) {
        column->addStretch(1);
        column->addWidget(
            new kit::EmptyStateView(QStringLiteral("slider.horizontal.3"), QStringLiteral("Select a filter"),
                                    QStringLiteral("Its settings appear here and apply while you listen.")));
        column->addStretch(1);
    } else {
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(
            filterSymbol(filtersQs(symbol(filter->kind)), Theme::color(ThemeColor::text), 16, devicePixelRatioF()));
        head->addWidget(icon);
        auto* name = new QLabel(QString::fromStdString(filter->name));
        name->setObjectName(QStringLiteral("editorName"));
        QFont headline = Theme::font(ThemeFont::headline);
        headline.setWeight(QFont::DemiBold);
        name->setFont(headline);
        tint(name, ThemeColor::text);
        head->addWidget(name);
        head->addStretch(1);
        if (showsReduction(filter->kind)) {
            const Uuid filterID = filter->id;
            reduction_ = new FilterReductionMeter([&model = model_.model(), source = source_, filterID] {
                // The processor is looked up at each reading, as the mixer may not have one for
                // this filter at the moment. The meter then shows 0 dB.
                auto processor = model.engine().mixer().processor(source, filterID);
                return processor ? processor->gainReductionDB() : 0.0f;
            });
            head->addWidget(reduction_);
        }
        column->addLayout(head);
        auto* help = new QLabel(filtersQs(audioHelpLine(filter->kind)));
        help->setObjectName(QStringLiteral("helpLine"));
        help->setFont(Theme::font(ThemeFont::caption));
        help->setWordWrap(true);
        tint(help, ThemeColor::secondary);
        column->addWidget(help);
        if (filter->kind == AudioFilterKind::audioUnit) {
            pluginEditor_ = keptPlugin ? keptPlugin.data() : new PluginFilterEditor(model_, source_, *filter);
            column->addWidget(pluginEditor_);
            // A kept editor was made for another filter, so it has to be given the new one here. A
            // newly made editor takes the same path.
            pluginEditor_->setSpec(*filter);
        } else {
            const Uuid filterID = filter->id;
            for (const AudioParamSpec& param : parameters(filter->kind)) {
                auto* row = new AudioParamRow(param, filter->value(param.key),
                                              [this, param, filterID](double value, bool final) {
                                                  // `param` and the id are captured by value, so the
                                                  // row keeps editing its own filter whatever is
                                                  // selected later.
                                                  setParameter(param, filterID, value, final);
                                              });
                rows_.push_back(row);
                column->addWidget(row);
            }
            if (filter->kind == AudioFilterKind::compressor) {
                auto* line = new QHBoxLayout;
                auto* label = new QLabel(QStringLiteral("Sidechain (ducking) source"));
                line->addWidget(label);
                sidechain_ = new QComboBox;
                sidechain_->setObjectName(QStringLiteral("sidechain"));
                sidechain_->setToolTip(QStringLiteral(
                    "The compressor reacts to this source's level: duck music under a microphone"));
                label->setBuddy(sidechain_);
                // `activated` fires only when the user picks an entry. Refilling the box from the
                // model therefore cannot write back to the model.
                connect(sidechain_, &QComboBox::activated, this, [this, filterID](int index) {
                    const QString data = sidechain_->itemData(index).toString();
                    // Picking the entry for an unavailable source changes nothing, so the stored
                    // id survives and works again if that source returns.
                    if (data == QStringLiteral("stale")) return;
                    setSidechain(filterID, data.isEmpty() ? std::nullopt : Uuid::parse(data.toStdString()));
                });
                line->addWidget(sidechain_, 1);
                column->addLayout(line);
                fillSidechains(*filter);
            }
            if (filter->kind == AudioFilterKind::noiseSuppression) {
                auto* availability =
                    new QLabel(filtersQs(voiceIsolationLine(SoundIsolationProcessor::isAvailable())));
                availability->setObjectName(QStringLiteral("availability"));
                availability->setFont(Theme::font(ThemeFont::caption));
                availability->setWordWrap(true);
                tint(availability, ThemeColor::tertiary);
                column->addWidget(availability);
            }
        }
        column->addStretch(1);
    }
    // The scroll area deletes its previous content here. Everything worth keeping must have been
    // moved out before this line.
    editorArea_->setWidget(content);
    editor_ = content;
}

// Updates the existing widgets in place, which keeps focus and a drag in progress. It relies on
// `refresh` having checked that the editor was built for this very filter and kind.
void AudioFiltersSheet::refreshEditor(const AudioFilterSpec& filter) {
    if (auto* name = editor_->findChild<QLabel*>(QStringLiteral("editorName")))
        name->setText(QString::fromStdString(filter.name));
    for (AudioParamRow* row : rows_)
        row->setValue(filter.value(row->spec().key));
    if (sidechain_) fillSidechains(filter);
    if (pluginEditor_) pluginEditor_->setSpec(filter);
}

void AudioFiltersSheet::fillSidechains(const AudioFilterSpec& filter) {
    // Clearing and refilling would emit index signals for states the user never chose, so the box
    // stays silent until the function ends.
    QSignalBlocker quiet(sidechain_);
    sidechain_->clear();
    sidechain_->addItem(QStringLiteral("None (this source)"), QString());
    // Index 0 also stands for "not found". That works because the first entry is already in place
    // and a candidate can only get index 1 or higher.
    int current = 0;
    for (const SourceDescriptor* s : sidechainCandidates(model_.model().collection(), source_)) {
        sidechain_->addItem(QString::fromStdString(s->name), QString::fromStdString(s->id.uuidString()));
        // The entry was just added at the end, so its index is the count less one: the second
        // candidate makes three entries and gets index 2.
        if (s->id == filter.sidechainSourceID) current = sidechain_->count() - 1;
    }
    // A stored source that is gone or has no sound shows as such and stays stored.
    if (filter.sidechainSourceID && current == 0) {
        // The marker takes the place of an id in the entry's data, and the handler in
        // `rebuildEditor` looks for exactly this text, so the two must stay the same.
        sidechain_->addItem(QStringLiteral("Unavailable source"), QStringLiteral("stale"));
        current = sidechain_->count() - 1;
    }
    sidechain_->setCurrentIndex(current);
}

} // namespace divezuz::filters
