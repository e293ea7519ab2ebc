#include "app/live/GoLiveChecklist.h"

#include "app/kit/KitButton.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/LiveRules.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

GoLiveChecklist::GoLiveChecklist(qt::QtAppModel& model, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model), close_(std::move(close)) {
    setObjectName(QStringLiteral("goLiveChecklist"));
    setFixedWidth(420);
    const kit::SpaceTokens& space = Theme::space();
    int l = static_cast<int>(space.l);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(l, l, l, l);
    stack->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Ready to go live?"), this);
    title->setFont(Theme::font(ThemeFont::title));
    stack->addWidget(title);
    items_ = new QVBoxLayout;
    items_->setSpacing(10);
    stack->addLayout(items_);

    auto* tests = new QHBoxLayout;
    speedTest_ = new QPushButton(this);
    connect(speedTest_, &QPushButton::clicked, this, [this] { model_.model().runSpeedTest(); });
    probe_ = new QPushButton(QStringLiteral("Probe ingests"), this);
    connect(probe_, &QPushButton::clicked, this, [this] { model_.model().probeIngests(); });
    tests->addWidget(speedTest_);
    tests->addWidget(probe_);
    tests->addStretch();
    stack->addLayout(tests);
    stack->addWidget(new kit::Hairline(this));

    auto* bottom = new QHBoxLayout;
    recordingRow_ = new QWidget(this);
    auto* recordingBox = new QHBoxLayout(recordingRow_);
    recordingBox->setContentsMargins(0, 0, 0, 0);
    recordingBox->setSpacing(static_cast<int>(space.xs));
    recordingBox->addWidget(
        new SymbolView(QStringLiteral("record.circle"), ThemeColor::text, 14, recordingRow_));
    recording_ = new QLabel(recordingRow_);
    recording_->setFont(Theme::font(ThemeFont::caption));
    recordingBox->addWidget(recording_);
    goLive_ = new kit::PrimaryButton(QStringLiteral("Go Live"), ThemeColor::accentFill, ThemeColor::onAccent,
                                     false, this);
    goLive_->setMinimumWidth(140 + 8);
    connect(goLive_, &QAbstractButton::clicked, this, &GoLiveChecklist::goLive);
    bottom->addWidget(recordingRow_);
    bottom->addStretch();
    bottom->addWidget(goLive_);
    stack->addLayout(bottom);

    connect(&model_, &qt::QtAppModel::changed, this, &GoLiveChecklist::refresh);
    refresh();
}

void GoLiveChecklist::refresh() {
    AppModel& m = model_.model();
    std::vector<ChecklistItem> list = m.goLiveChecklist();
    if (list != shown_) {
        rebuildItems(list);
        shown_ = list;
    }

    bool running = m.speedTestRunning();
    speedTest_->setText(running ? QStringLiteral("Testing upload\u2026")
                                : QStringLiteral("Run upload test (8 s)"));
    speedTest_->setEnabled(!running);

    const Settings& settings = m.settings();
    recordingRow_->setVisible(settings.recordingEnabled);
    recording_->setText(QStringLiteral("Recording in ") + qs(orientationLower(settings.orientation)));
    ChecklistCounts counts = checklistCounts(
        m.destinations(), [&m](const Uuid& id) { return m.keyStore().key(id); }, settings.orientation);
    goLive_->setText(QString::fromStdString(checklistGoLiveTitle(counts)));
    goLive_->setEnabled(
        checklistGoLiveEnabled(checklistBlocks(list), counts.ready, settings.recordingEnabled));
    goLive_->updateGeometry();
    adjustSize();
}

void GoLiveChecklist::rebuildItems(const std::vector<ChecklistItem>& list) {
    while (QLayoutItem* item = items_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    for (const ChecklistItem& item : list) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QString symbol;
        ThemeColor tint = ThemeColor::good;
        switch (item.level) {
        case ChecklistItem::Level::ok:
            symbol = QStringLiteral("checkmark.circle.fill");
            break;
        case ChecklistItem::Level::warn:
            symbol = QStringLiteral("exclamationmark.triangle.fill");
            tint = ThemeColor::warn;
            break;
        case ChecklistItem::Level::block:
            symbol = QStringLiteral("xmark.octagon.fill");
            tint = ThemeColor::error;
            break;
        }
        line->addWidget(new SymbolView(symbol, tint, 16, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(static_cast<int>(Theme::space().xxs));
        auto* title = new QLabel(QString::fromStdString(item.title), row);
        title->setObjectName(QStringLiteral("itemTitle"));
        title->setFont(Theme::font(ThemeFont::body));
        title->setWordWrap(true);
        auto* detail = new QLabel(QString::fromStdString(item.detail), row);
        detail->setObjectName(QStringLiteral("itemDetail"));
        detail->setFont(Theme::font(ThemeFont::caption));
        detail->setProperty("role", QStringLiteral("secondary"));
        detail->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        if (item.action == ChecklistItem::Action::unlockKeyring) {
            // The destination's card offers the same: the next read of the keys asks the keyring again.
            auto* unlock = new kit::RowActionButton(qs(unlockKeyringTitle), ThemeColor::accent, row);
            unlock->setObjectName(QStringLiteral("unlockKeyring"));
            connect(unlock, &QAbstractButton::clicked, this,
                    [this] { model_.model().keyStore().askToUnlock(); });
            line->addWidget(unlock, 0, Qt::AlignTop);
        }
        items_->addWidget(row);
    }
}

void GoLiveChecklist::goLive() {
    if (!goLive_->isEnabled()) {
        return;
    }
    if (close_) {
        close_();
    }
    model_.model().startStreaming();
}

QStringList GoLiveChecklist::itemTexts(const QString& part) const {
    QStringList texts;
    for (int i = 0; i < items_->count(); ++i) {
        if (QWidget* row = items_->itemAt(i)->widget()) {
            if (auto* label = row->findChild<QLabel*>(part)) {
                texts << label->text();
            }
        }
    }
    return texts;
}

QStringList GoLiveChecklist::itemTitles() const {
    return itemTexts(QStringLiteral("itemTitle"));
}

QStringList GoLiveChecklist::itemDetails() const {
    return itemTexts(QStringLiteral("itemDetail"));
}

} // namespace divezuz::live
