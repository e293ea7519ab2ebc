#pragma once
/// A floating panel hung from a control: it opens beside the control (on the preferred side when the
/// screen has room there, else on the other; with room on neither, over part of the control, and
/// scrolling only what does not fit on the screen at all), over the control's window where it fits and
/// always on the screen, and closes on a click outside it or on Escape.

#include <QFrame>

class QScrollArea;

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Sizes and places the panel for its content now.
    void fit();

    QWidget* anchor_;
    Side preferred_;
    QWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

} // namespace divezuz::live
