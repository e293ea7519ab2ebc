#pragma once
/// The rail's round go-live control: "Go Live" in the accent colour, or "End" in the live colour while
/// on air. A press takes the main view's go-live road, which opens the Platforms panel first.

#include "app/window/ViewSlots.h"

#include <QAbstractButton>

namespace divezuz::window {

class RailGoLiveControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit RailGoLiveControl(const SlotContext& context, QWidget* parent = nullptr);

    bool showsEnd() const { return end_; }
    QSize sizeHint() const override { return {84, 88}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SlotContext context_;
    bool end_ = false;
};

} // namespace divezuz::window
