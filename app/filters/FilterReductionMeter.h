#pragma once
/// How much gain one filter of one source removes right now: "GR", a bar that grows from the right
/// and the figure in dB, read from the live mixer 15 times a second and redrawn only when it moves.

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace divezuz::filters {

class FilterReductionMeter : public QWidget {
    Q_OBJECT
public:
    /// The reading of the live processor, 0 when there is none.
    using Reading = std::function<float()>;
    FilterReductionMeter(Reading reading, QWidget* parent = nullptr);

    float shown() const { return gr_; }
    QString text() const;
    /// One tick of the timer.
    void poll();

private:
    class Bar;
    Reading reading_;
    float gr_ = 0;
    Bar* bar_;
    QLabel* number_;
    QTimer* timer_;
};

} // namespace divezuz::filters
