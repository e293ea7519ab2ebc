/*
 * Shows a hosted plug-in by polling its live processor. Showing the editor, or giving a visible
 * one another filter, starts a poll that repeats until there is a final status; once the plug-in
 * is ready, its parameters and values are copied and the sliders built from them. Slider moves go
 * straight to the processor through writeParameter(), and savePluginState() carries the result to
 * the document when the editor hides or changes filter. generation_ ties each pending poll to the
 * start that scheduled it, so a newer start or a hide cancels it.
 */
#include "app/filters/PluginFilterEditor.h"

#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "app/filters/FilterSheetFrame.h"
#include "app/filters/PluginEditorRules.h"
#include "app/filters/PluginState.h"
#include "app/filters/PluginWindow.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Slider positions are whole numbers, so each parameter's range is cut into this many steps: a
// range from 0 to 1 moves by 0.001.
constexpr int sliderSteps = 1000;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

PluginFilterEditor::PluginFilterEditor(qt::QtAppModel& model, Uuid source, AudioFilterSpec spec,
                                       QWidget* parent)
    : QWidget(parent), model_(model), source_(source), spec_(std::move(spec)), effect_(new QLabel),
      effectRow_(new QWidget), status_(new QLabel(QString::fromUtf8(loadingStatus))),
      windowButton_(new QPushButton), paramBox_(new QWidget), paramRows_(new QVBoxLayout(paramBox_)) {
    setObjectName(QStringLiteral("pluginEditor"));
    const auto& space = Theme::space();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.m));

    auto* effectForm = new QFormLayout(effectRow_);
    effectForm->setContentsMargins(0, 0, 0, 0);
    tint(effect_, ThemeColor::secondary);
    effectForm->addRow(QStringLiteral("Effect"), effect_);
    column->addWidget(effectRow_);
    auto* statusRow = new QWidget;
    auto* statusForm = new QFormLayout(statusRow);
    statusForm->setContentsMargins(0, 0, 0, 0);
    status_->setObjectName(QStringLiteral("pluginStatus"));
    status_->setFont(Theme::font(ThemeFont::caption));
    status_->setWordWrap(true);
    tint(status_, ThemeColor::secondary);
    statusForm->addRow(QStringLiteral("Status"), status_);
    column->addWidget(statusRow);

    windowButton_->setObjectName(QStringLiteral("pluginWindowButton"));
    windowButton_->setAutoDefault(false);
    connect(windowButton_, &QPushButton::clicked, this, &PluginFilterEditor::openUnitWindow);
    column->addWidget(windowButton_, 0, Qt::AlignLeft);

    paramRows_->setContentsMargins(0, 0, 0, 0);
    paramRows_->setSpacing(int(space.s));
    column->addWidget(paramBox_);

    auto* note = new QLabel(QStringLiteral(
        "The plug-in runs inside the mixer in real time; it was tried in a separate process first."));
    note->setFont(Theme::font(ThemeFont::caption));
    note->setWordWrap(true);
    tint(note, ThemeColor::tertiary);
    column->addWidget(note);

    // The id equals the one already stored, so this only fills in the texts and visibility.
    // Nothing is saved, and polling waits for the first show event.
    setSpec(spec_);
}

void PluginFilterEditor::setSpec(AudioFilterSpec spec) {
    const bool another = spec.id != spec_.id;
    if (another) {
        // This must come before spec_ is replaced, because the old id finds the processor and the
        // old spec is what its state is compared with. Clearing the parameters then keeps the old
        // filter's sliders from writing to the new one.
        savePluginState(model_.model(), source_, spec_);
        params_.clear();
        values_.clear();
        hasView_ = false;
        status_->setText(QString::fromUtf8(loadingStatus));
    }
    // With an unchanged id the sliders, the status and a running poll all stay; only the spec and
    // the texts taken from it are renewed.
    spec_ = std::move(spec);
    effectRow_->setVisible(spec_.audioUnit.has_value());
    if (spec_.audioUnit)
        effect_->setText(text(spec_.audioUnit->name + " — " + spec_.audioUnit->manufacturerName));
    windowButton_->setText(QStringLiteral("Open ") + text(pluginTitle(spec_.audioUnit)) +
                           QStringLiteral(" Window"));
    windowButton_->setVisible(hasView_);
    if (another) {
        rebuildParameters();
        // A hidden editor does not poll; its next show event starts that.
        if (isVisible()) startPolling();
    }
}

QString PluginFilterEditor::status() const {
    return status_->text();
}

void PluginFilterEditor::leave() {
    // Raising the number makes a poll that is still waiting on its timer return without touching
    // the widgets.
    ++generation_;
    savePluginState(model_.model(), source_, spec_);
}

void PluginFilterEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startPolling();
}

void PluginFilterEditor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    leave();
}

void PluginFilterEditor::startPolling() {
    // The new number ends an earlier series, so only one runs at a time. The first look happens at
    // once, without the 100 ms wait.
    const int generation = ++generation_;
    poll(generation, 0);
}

void PluginFilterEditor::poll(int generation, int checks) {
    // A poll for an earlier filter, or for an editor that left the screen, ends here.
    if (generation != generation_) return;
    auto processor = pluginProcessor(model_.model(), source_, spec_.id);
    PluginReading reading;
    reading.present = processor != nullptr;
    if (processor) {
        reading.ready = processor->isReady();
        reading.latencyFrames = processor->latencyFrames();
        if (auto error = processor->loadError()) reading.loadError = error->message();
    }
    // No status means the plug-in is still loading. Any text, whether running, failed or not
    // loaded, ends the series until the editor is shown again or gets another filter.
    if (auto status = pluginStatus(reading)) {
        status_->setText(text(*status));
        if (reading.ready) {
            params_ = processor->parameters();
            values_.clear();
            for (const auto& p : params_)
                values_.push_back(processor->parameterValue(p.address).value_or(p.defaultValue));
            hasView_ = true;
            windowButton_->setVisible(true);
            rebuildParameters();
        }
        return;
    }
    // Checks count from 0, so the look numbered 40, about 4 seconds after the first, is the last
    // one and changes the text.
    if (checks >= statusChecks) {
        status_->setText(QString::fromUtf8(stillLoadingStatus));
        return;
    }
    // With the editor as context object, Qt drops the call if the editor is destroyed before the
    // timer fires.
    QTimer::singleShot(100, this, [this, generation, checks] { poll(generation, checks + 1); });
}

void PluginFilterEditor::rebuildParameters() {
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here. The value labels go with their rows, which is why valueTexts_ is emptied as well.
    while (QLayoutItem* item = paramRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    valueTexts_.clear();
    paramBox_->setVisible(!params_.empty());
    if (params_.empty()) return;
    paramRows_->addWidget(new kit::SectionHeader(QStringLiteral("Parameters")));
    const auto& space = Theme::space();
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const auto& p = params_[i];
        auto* row = new QWidget;
        row->setObjectName(text(p.identifier));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(int(space.m));
        auto* name = new QLabel(text(p.name));
        name->setFont(Theme::font(ThemeFont::body));
        name->setFixedWidth(150);
        line->addWidget(name);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, sliderSteps);
        slider->setAccessibleName(text(p.name));
        const float top = sliderTop(p.minValue, p.maxValue);
        // The value's place in the range becomes a position: for a range from -20 to 20, the value
        // 0 lies halfway and gives 500. Setting it before the signal is connected keeps the
        // building of a row from writing to the plug-in.
        slider->setValue(int(std::lround((values_[i] - p.minValue) / (top - p.minValue) * sliderSteps)));
        // This is the inverse mapping, with the same widened top: position 750 in a range from -20
        // to 20 gives 10. The index stays valid because the rows are rebuilt whenever params_ is
        // replaced.
        connect(slider, &QSlider::valueChanged, this, [this, i, top](int position) {
            const auto& q = params_[i];
            writeParameter(i, q.minValue + float(position) / sliderSteps * (top - q.minValue));
        });
        line->addWidget(slider, 1);
        auto* value = new QLabel(text(parameterText(values_[i], p.unit)));
        QFont stat = Theme::font(ThemeFont::stat);
        stat.setWeight(QFont::Medium);
        value->setFont(stat);
        value->setFixedWidth(90);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        tint(value, ThemeColor::secondary);
        line->addWidget(value);
        valueTexts_.push_back(value);
        paramRows_->addWidget(row);
    }
}

void PluginFilterEditor::writeParameter(std::size_t index, float value) {
    if (index >= params_.size()) return;
    if (auto processor = pluginProcessor(model_.model(), source_, spec_.id))
        processor->setParameter(params_[index].address, value);
    // The value and its label are updated even when no processor runs; values_ needs no check of
    // its own because it is filled together with params_.
    values_[index] = value;
    if (index < valueTexts_.size())
        valueTexts_[index]->setText(text(parameterText(value, params_[index].unit)));
}

void PluginFilterEditor::openUnitWindow() {
    auto processor = pluginProcessor(model_.model(), source_, spec_.id);
    if (!processor) return;
    const SourceDescriptor* source = model_.model().collection().source(source_);
    const QString title =
        text(pluginTitle(spec_.audioUnit) + " — " + (source ? source->name : std::string()));
    // The window saves the filter as it was when the button was pressed.
    auto& model = model_.model();
    // The window has no parent and can outlive this editor, so the callback holds the model and
    // copies of the source and spec, but not the editor itself.
    auto close = [&model, source = source_, spec = spec_] { savePluginState(model, source, spec); };
    if (PluginWindow::open(model_, source_, spec_.id, processor, title, close) ==
        PluginWindow::Opened::noInterface) {
        // The button stays hidden until a later poll finds the plug-in ready and offers it again.
        hasView_ = false;
        windowButton_->setVisible(false);
    }
}

} // namespace divezuz::filters
