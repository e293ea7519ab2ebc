#pragma once
/// One source's mixer strip: symbol, name, level meter over fader, level field, mute, monitoring,
/// filters and the strip menu. It follows the document by the source's identifier and changes it
/// only through the model's mixer operations.

#include "app/mixer/StripRow.h"

#include "VavirAzozuzOda/model/SourceDescriptor.h"

class QLabel;
class QToolButton;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class DBField;
}
namespace divezuz::live {
class ElidedLabel;
}

namespace divezuz::mixer {

class AudioMeter;
class FaderControl;
class StripButton;
class StripMenu;

class ChannelRow : public StripRow {
    Q_OBJECT
public:
    /// `active`: the source is heard in Program.
    ChannelRow(qt::QtAppModel& model, const SourceDescriptor& source, bool active, QWidget* parent = nullptr);

    /// Shows the source as the document has it now.
    void refresh();

    const Uuid& source() const { return source_.id; }
    bool isActive() const { return active_; }
    AudioMeter* meter() const { return meter_; }
    FaderControl* fader() const { return fader_; }
    kit::DBField* levelField() const { return db_; }
    StripButton* muteButton() const { return mute_; }
    StripButton* monitorButton() const { return monitor_; }
    StripButton* filtersButton() const { return filters_; }
    QToolButton* moreButton() const { return more_; }
    StripMenu* menu() const { return menu_; }
    live::ElidedLabel* nameLabel() const { return name_; }

protected:
    int wideWidth() const override;
    void place() override;
    void layoutChanged() override;
    kit::KitColor fill() const override;
    /// The symbols are tinted pixmaps: a new appearance tints them again.
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool focused() const;

    qt::QtAppModel& model_;
    SourceDescriptor source_;
    bool active_;
    QLabel* symbol_;
    live::ElidedLabel* name_;
    AudioMeter* meter_;
    FaderControl* fader_;
    kit::DBField* db_;
    StripButton* mute_;
    StripButton* monitor_;
    StripButton* filters_;
    QToolButton* more_;
    StripMenu* menu_;
};

} // namespace divezuz::mixer
