#pragma once
/// The marquee's top band: the large status pills, one status line ("Main · Landscape · 1 of 2 ready")
/// and the go-live button, over an accent bar.

#include "app/window/ViewSlots.h"

#include <QWidget>

class QLabel;

namespace divezuz::window {

class OnAirBadge;

class MarqueeBand : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 78;

    MarqueeBand(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent = nullptr);

    void refresh();
    OnAirBadge* badge() const { return badge_; }
    /// The full status line, before any shrinking or truncation.
    QString statusText() const { return text_; }
    QLabel* statusLabel() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    SlotContext context_;
    OnAirBadge* badge_;
    QLabel* status_;
    QString text_;
};

} // namespace divezuz::window
