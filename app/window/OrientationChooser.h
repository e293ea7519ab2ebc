#pragma once
/// The two canvases as tiles: which one the program streams, previews and records in, which enabled
/// destinations suit each, and why a switch is refused while something runs. A refused tile stays
/// pressable; the model posts its refusal on the notice line.

#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace divezuz {
class AppModel;
struct Destination;
} // namespace divezuz
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

/// "Stream, preview and record in portrait (9:16)", or the refusal while blocked.
QString orientationHelp(CanvasID canvas, const std::optional<std::string>& refusal, bool selected);

/// The platforms of the enabled destinations that recommend the canvas, first destination of each
/// platform only, in list order.
std::vector<Platform> suitedPlatforms(const std::vector<Destination>& enabled, CanvasID canvas);

/// "Suits Twitch and YouTube".
QString suitsHelp(const std::vector<Platform>& platforms);

/// How many platform icons fit beside a tile's texts: three, else one, else none.
int brandIconsShown(int suits, double room);

/// The notice line: the model's refusal notice, else its hint for the current canvas; none without
/// either. `isNotice` picks the icon.
struct OrientationNotice {
    QString text;
    bool isNotice = false;
};
std::optional<OrientationNotice> orientationNotice(const AppModel& model);

/// The canvas-shaped mark: 30 × 17 or 17 × 30 in a 32 × 32 frame.
void paintOrientationGlyph(QPainter& painter, QPointF topLeft, CanvasID canvas, bool selected);

class OrientationTile : public QAbstractButton {
    Q_OBJECT
public:
    OrientationTile(CanvasID canvas, bool compact, QWidget* parent = nullptr);

    struct State {
        bool selected = false;
        bool blocked = false;
        QString resolution; ///< "1920×1080 · 60 fps"
        std::vector<Platform> suits;
    };
    void setState(State state);
    const State& state() const { return state_; }
    CanvasID canvas() const { return canvas_; }
    /// Platform icons shown at the current width.
    int iconsShown() const;
    /// "Suits …", the platform icons' help; empty without icons.
    QString suitsToolTip() const { return suitsHelp_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    double textWidth() const;
    void placeIcons();

    CanvasID canvas_;
    bool compact_;
    State state_;
    QString suitsHelp_;
    std::vector<QWidget*> icons_;
    QRect iconsRect_;
};

class OrientationChooser : public QWidget {
    Q_OBJECT
public:
    enum class Style { tiles, compact };
    OrientationChooser(qt::QtAppModel& model, Style style, QWidget* parent = nullptr);

    void refresh();
    OrientationTile* tile(CanvasID canvas) const;
    /// The notice line's text; hidden when there is none.
    QLabel* notice() const { return notice_; }
    /// "info.circle" or "lightbulb" while the line shows.
    QString noticeSymbol() const { return noticeSymbol_; }

private:
    qt::QtAppModel& model_;
    OrientationTile* landscape_;
    OrientationTile* vertical_;
    QWidget* noticeRow_;
    QLabel* noticeIcon_;
    QLabel* notice_;
    QString noticeSymbol_;
};

} // namespace divezuz::window
