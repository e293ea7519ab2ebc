#pragma once
/// A floating panel hung from a control: it opens beside the control (on the preferred side when the
/// screen has room there) and closes on a click outside it or on Escape.

#include <QFrame>

namespace divezuz::live {

class Popover : public QFrame {
    Q_OBJECT
public:
    enum class Side { above, below };

    Popover(QWidget* anchor, Side preferred);

    /// The panel's content, owned by the popover.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    /// Places the panel at the control and shows it.
    void present();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* anchor_;
    Side preferred_;
    QWidget* content_ = nullptr;
};

} // namespace divezuz::live
