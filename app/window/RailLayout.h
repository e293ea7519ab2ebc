#pragma once
/// The rail: the stage filling the window with the status pills and caption over its lower edge, one
/// open panel (Scenes, Sources, Audio or Platforms) and a rail of panel tabs over the go-live control.
/// The open panel is remembered under "rail.panel".

#include "app/window/LayoutGeometry.h"
#include "app/window/WindowLayout.h"

#include <QString>

#include <array>

namespace divezuz {
class UserDefaults;
}

namespace divezuz::window {

class CompactMixer;
class PanelRegion;

class RailLayout : public WindowLayout {
    Q_OBJECT
public:
    static constexpr std::string_view panelKey = "rail.panel";

    /// `viewDefaults` keeps the open panel; none keeps it for this window only.
    RailLayout(const SlotContext& context, const ViewSlots& viewSlots, UserDefaults* viewDefaults,
               QWidget* parent = nullptr);

    /// The open panel's raw value ("" for none).
    QString panelRaw() const { return panelRaw_; }
    void setPanelRaw(const QString& raw);
    /// Tapping a tab: the open one closes, another opens.
    void tapTab(RailPanel panel);
    QWidget* panelContent(RailPanel panel) const { return contents_[static_cast<std::size_t>(panel)]; }
    QWidget* panel() const;
    QWidget* goLiveControl() const { return goLive_; }

private:
    void place() override;

    UserDefaults* viewDefaults_;
    QString panelRaw_;
    QWidget* shade_;
    PanelRegion* panel_;
    std::array<QWidget*, 4> contents_{};
    PanelRegion* rail_;
    std::array<QWidget*, 4> tabs_{};
    QWidget* goLive_;
};

} // namespace divezuz::window
