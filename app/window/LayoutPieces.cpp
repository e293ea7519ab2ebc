#include "app/window/LayoutPieces.h"

#include "app/kit/EmptyStateView.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/MainView.h"
#include "app/window/PanelRegion.h"

#include <QLabel>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;

namespace {

/// Record or stop, decided when pressed.
class PlainRecordToggle : public kit::OutlineButton {
public:
    PlainRecordToggle(qt::QtAppModel& model, QWidget* parent)
        : OutlineButton(QStringLiteral("Record"), ThemeColor::accent, true, parent), model_(model) {
        setObjectName(QStringLiteral("recordToggle"));
        connect(this, &QAbstractButton::clicked, this, [this] {
            AppModel& m = model_.model();
            m.isRecording() ? m.stopRecording() : m.startRecording();
        });
        connect(&model_, &qt::QtAppModel::sessionChanged, this, &PlainRecordToggle::refresh);
        refresh();
    }

private:
    void refresh() {
        setText(model_.model().isRecording() ? QStringLiteral("Stop Recording") : QStringLiteral("Record"));
        updateGeometry();
    }

    qt::QtAppModel& model_;
};

/// "Go Live" through the checklist, or "End Stream" through the stop-all confirmation.
class PlainGoLiveButton : public kit::PrimaryButton {
public:
    PlainGoLiveButton(const SlotContext& context, bool wide, QWidget* parent)
        : PrimaryButton(QStringLiteral("Go Live"), ThemeColor::accentFill, ThemeColor::onAccent, wide,
                        parent),
          model_(context.model), view_(context.view) {
        setObjectName(QStringLiteral("goLiveButton"));
        connect(this, &QAbstractButton::clicked, this, [this] {
            const AppModel& m = model_.model();
            if (m.isLive() || m.debugFakeLive()) {
                view_.setConfirmStop(true);
            } else {
                view_.goLive();
            }
        });
        connect(&model_, &qt::QtAppModel::sessionChanged, this, &PlainGoLiveButton::refresh);
        refresh();
    }

private:
    void refresh() {
        const AppModel& m = model_.model();
        bool live = m.isLive() || m.debugFakeLive();
        setText(live ? QStringLiteral("End Stream") : QStringLiteral("Go Live"));
        setColors(live ? kit::KitColor(ThemeColor::liveFill) : kit::KitColor(ThemeColor::accentFill),
                  live ? kit::KitColor(ThemeColor::onLive) : kit::KitColor(ThemeColor::onAccent));
        updateGeometry();
    }

    qt::QtAppModel& model_;
    MainView& view_;
};

} // namespace

QWidget* makeDestinationList(const SlotContext& context, const ViewSlots& viewSlots, bool compact,
                             QWidget* parent) {
    SlotArgs args;
    args.compact = compact;
    if (QWidget* list = viewSlots.make(ViewSlot::destinationList, context, args, parent)) {
        return list;
    }
    if (compact) {
        auto* line = new QLabel(QStringLiteral("No destinations. Add a platform to stream to."), parent);
        line->setObjectName(QStringLiteral("destinationList"));
        line->setProperty("role", QStringLiteral("secondary"));
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return line;
    }
    auto* empty = new kit::EmptyStateView(QStringLiteral("dot.radiowaves.left.and.right"),
                                          QStringLiteral("No destinations"),
                                          QStringLiteral("Add a platform to stream to."), nullptr, parent);
    empty->setObjectName(QStringLiteral("destinationList"));
    return empty;
}

QWidget* makeNoticeLine(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent) {
    return viewSlots.make(ViewSlot::noticeLine, context, {}, parent);
}

QWidget* makeRecordToggle(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent) {
    if (QWidget* toggle = viewSlots.make(ViewSlot::recordToggle, context, {}, parent)) {
        return toggle;
    }
    return new PlainRecordToggle(context.model, parent);
}

QWidget* makeGoLiveButton(const SlotContext& context, const ViewSlots& viewSlots, bool wide,
                          QWidget* parent) {
    SlotArgs args;
    args.wide = wide;
    if (QWidget* button = viewSlots.make(ViewSlot::goLiveButton, context, args, parent)) {
        return button;
    }
    return new PlainGoLiveButton(context, wide, parent);
}

QWidget* makeSidebar(const SlotContext& context, const ViewSlots& viewSlots, ViewSlot part, QWidget* parent) {
    if (QWidget* sidebar = viewSlots.make(part, context, {}, parent)) {
        return sidebar;
    }
    auto* blank = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::none, parent);
    blank->setObjectName(QStringLiteral("sidebar"));
    return blank;
}

} // namespace divezuz::window
