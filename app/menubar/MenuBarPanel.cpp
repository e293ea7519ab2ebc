#include "app/menubar/MenuBarPanel.h"

#include "app/kit/BrandIcon.h"
#include "app/kit/KitButton.h"
#include "app/kit/LiveViews.h"
#include "app/kit/StatePill.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"
#include "app/menubar/MenuBarTexts.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace divezuz::menubar {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

QLabel* label(ThemeFont font, const QString& role = {}, const QString& text = {}) {
    auto* l = new QLabel(text);
    l->setFont(Theme::font(font));
    if (!role.isEmpty()) live::setRole(l, role);
    return l;
}

std::optional<QDateTime> qtDate(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date->unixTime() * 1000), Qt::UTC);
}

} // namespace

MenuBarPanel::MenuBarPanel(qt::QtAppModel& model, std::function<void()> openMain, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("menuBarPanel"));
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    int m = static_cast<int>(Theme::space().m), s = static_cast<int>(Theme::space().s);
    column->setContentsMargins(m, m, m, m);
    column->setSpacing(s);

    auto* header = new QHBoxLayout;
    live_ = new kit::LivePill(std::nullopt, false);
    offAir_ = label(ThemeFont::headline, QStringLiteral("secondary"), QStringLiteral("Off air"));
    scene_ = label(ThemeFont::caption, QStringLiteral("tertiary"));
    header->addWidget(live_);
    header->addWidget(offAir_);
    header->addStretch(1);
    header->addWidget(scene_);
    column->addLayout(header);

    destinations_ = new QWidget;
    destinationRows_ = new QVBoxLayout(destinations_);
    destinationRows_->setContentsMargins(0, 0, 0, 0);
    destinationRows_->setSpacing(s);
    column->addWidget(destinations_);

    auto* load = new QHBoxLayout;
    load->setSpacing(m);
    cpu_ = label(ThemeFont::stat, QStringLiteral("secondary"));
    upload_ = label(ThemeFont::stat, QStringLiteral("secondary"));
    thermal_ = label(ThemeFont::stat, QStringLiteral("warn"));
    load->addWidget(cpu_);
    load->addWidget(upload_);
    load->addWidget(thermal_);
    load->addStretch(1);
    column->addLayout(load);

    pickerRow_ = new QWidget;
    auto* pickerLine = new QHBoxLayout(pickerRow_);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->addWidget(new QLabel(QStringLiteral("Scene")));
    picker_ = new QComboBox;
    pickerLine->addWidget(picker_, 1);
    column->addWidget(pickerRow_);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (auto id = Uuid::parse(picker_->itemData(index).toString().toStdString()))
            model_.model().selectScene(*id, true);
    });

    auto* buttons = new QHBoxLayout;
    stopAll_ = new kit::OutlineButton(QStringLiteral("Stop All"), ThemeColor::text);
    goLive_ = new kit::PrimaryButton(QStringLiteral("Go Live"), ThemeColor::accentFill, ThemeColor::onAccent);
    // The panel goes live directly; the main window's control runs the checklist first.
    connect(goLive_, &QAbstractButton::clicked, this, [this] { model_.model().startStreaming(); });
    connect(stopAll_, &QAbstractButton::clicked, this, [this] { model_.model().stopStreaming(); });
    open_ = new QPushButton(QStringLiteral("Open Divezuz"));
    connect(open_, &QPushButton::clicked, this, [openMain = std::move(openMain)] {
        if (openMain) openMain();
    });
    buttons->addWidget(stopAll_);
    buttons->addWidget(goLive_);
    buttons->addStretch(1);
    buttons->addWidget(open_);
    column->addLayout(buttons);

    // Queued: a change made by one of the panel's own controls is shown once that control is done.
    connect(&model_, &qt::QtAppModel::changed, this, &MenuBarPanel::refresh, Qt::QueuedConnection);
    refresh();
}

void MenuBarPanel::refresh() {
    AppModel& m = model_.model();
    bool onAir = m.isLive() || m.debugFakeLive();
    live_->setVisible(onAir);
    if (onAir) live_->setSince(qtDate(m.displayedLiveSince()));
    offAir_->setVisible(!onAir);
    const StudioScene* program = m.collection().activeScene();
    scene_->setText(program ? QString::fromStdString(program->name) : QString());

    refreshDestinations();
    cpu_->setText(QString::fromStdString(cpuText(m.cpuPercent())));
    upload_->setText(QString::fromStdString(uploadText(m.outputStats())));
    auto thermal = thermalText(m.thermalLevel());
    thermal_->setVisible(thermal.has_value());
    thermal_->setText(QString::fromStdString(thermal.value_or("")));

    const auto& scenes = m.collection().scenes;
    pickerRow_->setVisible(!scenes.empty());
    {
        QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const auto& scene : scenes)
            picker_->addItem(QString::fromStdString(scene.name),
                             QString::fromStdString(scene.id.uuidString()));
        picker_->setCurrentIndex(program ? picker_->findData(QString::fromStdString(program->id.uuidString()))
                                         : -1);
    }
    stopAll_->setVisible(m.isLive());
    goLive_->setVisible(!m.isLive());
    goLive_->setEnabled(goLiveEnabled(m.updateStatus()));
}

void MenuBarPanel::refreshDestinations() {
    while (QLayoutItem* item = destinationRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    AppModel& m = model_.model();
    int s = static_cast<int>(Theme::space().s);
    for (const Destination& destination : m.enabledDestinations()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("destinationRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(s);
        line->addWidget(new kit::BrandIcon(destination.platform, 18));
        line->addWidget(label(ThemeFont::body, {}, QString::fromStdString(destination.name)));
        if (auto stats = m.outputStats(destination.id)) {
            line->addStretch(1);
            auto* rate = label(ThemeFont::stat, QStringLiteral("secondary"),
                               QString::fromStdString(destinationRate(stats->bitrateKbps)));
            rate->setObjectName(QStringLiteral("rate"));
            line->addWidget(rate);
            line->addWidget(new kit::StatePill(stats->state, stats->health()));
        } else {
            const bool haveKey = m.keyStore().key(destination.id).has_value();
            auto* ready = label(ThemeFont::caption, QStringLiteral("tertiary"),
                                QString::fromStdString(destinationIdleText(
                                    haveKey, m.keyStore().waitingForUnlock(), m.keyStore().keysLocked())));
            ready->setObjectName(QStringLiteral("rate"));
            // Whole, on a second line where the panel is too narrow for it beside the name.
            ready->setWordWrap(true);
            ready->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(ready, 1);
        }
        destinationRows_->addWidget(row);
    }
    destinations_->setVisible(destinationRows_->count() > 0);
}

void MenuBarPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(ThemeColor::panel));
}

} // namespace divezuz::menubar
