#pragma once
/// The decibel fader: a groove with the 0 dB mark and a thumb placed by the fader taper. It shows the
/// level it is given and reports every new level; the owner decides what to store.

#include <QWidget>

#include <functional>
#include <optional>

namespace divezuz::mixer {

class FaderControl : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(double db)>;

    FaderControl(double db, bool vertical, double maxDB, OnChange onChange, QWidget* parent = nullptr);

    /// The stored level changed: the thumb and the texts follow.
    void setLevel(double db);
    double level() const { return db_; }
    double maxDB() const { return maxDB_; }
    bool isVertical() const { return vertical_; }
    /// Reports a new level as a gesture of the user would.
    void report(double db);

    /// The thumb's rectangle and the 0 dB mark's, in the fader's coordinates.
    QRectF thumbRect() const;
    QRectF unityMarkRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double length() const;
    double travel() const;
    void dragTo(QPointF at, Qt::KeyboardModifiers modifiers);
    /// Ctrl or Alt pressed or let go mid-drag; true when it was one.
    bool fineKeyDuringDrag(QKeyEvent* event);
    void refreshTexts();

    double db_;
    bool vertical_;
    double maxDB_;
    OnChange onChange_;
    std::optional<double> dragStart_;
    QPointF pressAt_;
    QPointF lastAt_;
};

} // namespace divezuz::mixer
