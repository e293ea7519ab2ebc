#pragma once
/// The platform tiles a destination is started from: brand badge, name and orientation hint.

#include "VavirAzozuzOda/destinations/Platform.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QGridLayout;

namespace divezuz::kit {

/// The tiles, in the order they are offered (the vertical YouTube variant is not one of them).
inline constexpr std::array<Platform, 7> offeredPlatforms{
    Platform::youtube,   Platform::twitch,   Platform::kick,  Platform::tiktok,
    Platform::instagram, Platform::facebook, Platform::custom};

/// "Custom" for a custom server, else the platform's display name.
QString tileTitle(Platform platform);
/// "Any RTMP server", or whichever orientation the platform is best in.
QString tileHint(Platform platform);

/// One tile: a plain button drawn on a card.
class DestinationTile : public QAbstractButton {
    Q_OBJECT
public:
    DestinationTile(Platform platform, QWidget* parent = nullptr);
    Platform platform() const { return platform_; }
    QSize sizeHint() const override;
    /// Never narrower than its title and hint.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Platform platform_;
};

class AddDestinationGrid : public QWidget {
    Q_OBJECT
public:
    /// Columns adapt to the width: as many of at least `minColumnWidth` as fit, `spacing` apart.
    AddDestinationGrid(std::function<void(Platform)> pick, int minColumnWidth = 150, int spacing = 8,
                       QWidget* parent = nullptr);

    const std::vector<DestinationTile*>& tiles() const { return tiles_; }
    int columnCount() const { return columns_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reflow();

    std::function<void(Platform)> pick_;
    int minColumnWidth_;
    int spacing_;
    int columns_ = 0;
    QGridLayout* grid_;
    std::vector<DestinationTile*> tiles_;
};

} // namespace divezuz::kit
