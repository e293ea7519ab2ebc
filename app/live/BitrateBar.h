#pragma once
/// A sending rate against the platform's limit, as a thin filled capsule.

#include <QWidget>

namespace divezuz::live {

class BitrateBar : public QWidget {
    Q_OBJECT
public:
    explicit BitrateBar(QWidget* parent = nullptr);

    void setValues(double sentKbps, double capKbps);
    double sent() const { return sent_; }
    double cap() const { return cap_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double sent_ = 0;
    double cap_ = 0;
};

} // namespace divezuz::live
