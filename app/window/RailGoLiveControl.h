#pragma once
/// The rail's round go-live control: "Go Live" in the accent colour, or "End" in the live colour while
/// on air. Going live opens the Platforms panel first and stops at the checklist when an item blocks;
/// ending only asks whether to stop everything.

#include "app/window/ViewSlots.h"

#include <QAbstractButton>

#include <functional>

namespace divezuz::window {

class RailGoLiveControl : public QAbstractButton {
    Q_OBJECT
public:
    /// `openPlatforms` shows the rail's Platforms panel.
    RailGoLiveControl(const SlotContext& context, std::function<void()> openPlatforms,
                      QWidget* parent = nullptr);

    bool showsEnd() const { return end_; }
    QSize sizeHint() const override { return {84, 88}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void pressed();

    SlotContext context_;
    std::function<void()> openPlatforms_;
    bool end_ = false;
};

} // namespace divezuz::window
