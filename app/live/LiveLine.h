#pragma once
/// A live destination's sending rate: the rate, the bar against the platform's limit and the share of
/// dropped frames.

#include "VavirAzozuzOda/output/OutputStats.h"

#include <QWidget>

class QLabel;

namespace divezuz::live {

class BitrateBar;

class LiveLine : public QWidget {
    Q_OBJECT
public:
    explicit LiveLine(QWidget* parent = nullptr);

    void setStats(const OutputStats& stats);
    QString rateText() const;
    BitrateBar* bar() const { return bar_; }
    QLabel* droppedLabel() const { return dropped_; }

private:
    QLabel* rate_;
    BitrateBar* bar_;
    QLabel* dropped_;
};

} // namespace divezuz::live
