#pragma once
/// The studio's left-hand panel: the scenes of the collection and the layers of the edited scene,
/// with their menus, inline renaming, reordering by drag, and the "Add Source" menu with its flows.
/// Every change is a model operation; everything shown is read back from the model.

#include "app/sidebar/AddSourceRules.h"
#include "app/sidebar/SidebarHooks.h"

#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"
#include "platform/screencast/ScreenCaptureTarget.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QDialog;
class QMenu;
class QTreeView;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class SectionHeader;
}

namespace divezuz::sidebar {

class LayerTreeModel;
class SceneListModel;
class SidebarButton;
class TextSheet;

class SidebarView : public QWidget {
    Q_OBJECT
public:
    enum class Part { all, scenes, sources };

    /// The request that opens the device picker.
    struct DevicePicker {
        SourceKind kind = SourceKind::camera;
        std::vector<CaptureDeviceInfo> devices;
    };
    /// An application whose sound the application-audio picker chose.
    struct App {
        std::string bundleID;
        std::string name;
    };

    SidebarView(qt::QtAppModel& model, SidebarHooks hooks, Part only = Part::all, QWidget* parent = nullptr);
    ~SidebarView() override;

    qt::QtAppModel& model() const { return model_; }
    Part only() const { return only_; }

    const SidebarHooks& hooks() const { return hooks_; }
    /// Makes the layer the only one selected, and the primary.
    void selectOnly(const Uuid& item);

    // Add-source flows.
    /// What an "Add Source" menu entry does.
    void run(AddSourceAction action);
    void addCamera();
    void addMicrophone();
    void presentScreenPicker();
    void addDesktopAudio();
    void addFile(SourceKind kind);
    void addSlideshow();
    void addColour();
    void addTestSignal();
    void addTestTone();
    void addText();
    /// The device picker's answer; none when it was cancelled.
    void addDevice(SourceKind kind, const std::optional<CaptureDeviceInfo>& device);
    /// The device picker's hand-over to the phone picker.
    void findPhone();
    /// The application-audio picker's answer; none when it was cancelled.
    void addAppAudio(const std::optional<App>& app);
    /// A display, window or application picked for a new source.
    void addScreenSource(const ScreenCaptureTarget& target, SourceKind kind);

    // What the sheets are asked for.
    bool textSheetShown() const { return textSheet_; }
    void setTextSheetShown(bool shown);
    const QString& newText() const { return newText_; }
    bool browserSheetShown() const { return browserSheet_; }
    void setBrowserSheetShown(bool shown);
    bool zadudaPickerShown() const { return zadudaPicker_; }
    void setZadudaPickerShown(bool shown);
    bool appAudioPickerShown() const { return appAudioPicker_; }
    void setAppAudioPickerShown(bool shown);
    bool screenPickerShown() const { return screenPicker_; }
    void setScreenPickerShown(bool shown);
    const std::optional<DevicePicker>& devicePicker() const { return devicePicker_; }
    void setDevicePicker(std::optional<DevicePicker> picker);
    /// What the phone picker lists: what it discovers, or (for a screenshot route) two demo phones or
    /// none at all.
    enum class PhoneDemo { discovery, twoPhones, empty };
    PhoneDemo phoneDemo() const { return phoneDemo_; }

    // Renaming.
    void startRenamingScene(const Uuid& scene);
    const std::optional<Uuid>& renamingScene() const { return renaming_; }
    void startRenamingSource(const Uuid& item);
    const std::optional<Uuid>& renamingSource() const { return renamingSource_; }

    // Pieces, for the window's tests.
    QTreeView* scenesView() const { return scenesView_; }
    QTreeView* sourcesView() const { return sourcesView_; }
    SceneListModel* sceneRows() const { return sceneRows_; }
    LayerTreeModel* layerRows() const { return layerRows_; }
    SidebarButton* addSceneButton() const { return addScene_; }
    SidebarButton* addSourceButton() const { return addSource_; }
    QString sourcesHeaderText() const;
    TextSheet* textSheet() const;
    QDialog* openSheet(const std::string& name) const;
    /// The menus as a right click or the button builds them; the caller owns them.
    QMenu* makeSceneMenu(const Uuid& scene, QWidget* parent);
    QMenu* makeLayerMenu(const Uuid& item, QWidget* parent);
    QMenu* makeAddSourceMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildScenes(QLayout* column);
    void buildSources(QLayout* column);
    void refreshScenes();
    void refreshLayers();
    void fitLayerList();
    void syncSelectionFromModel();
    void writeSelection();
    void sceneClicked(const QModelIndex& index);
    void sceneDoubleClicked(const QModelIndex& index);
    void toggleEye(const QModelIndex& index);
    /// The row F2 and the keyboard's context menu act on: the list's current row when it is selected,
    /// else its first selected row, else (scenes) the scene being edited.
    QModelIndex keyboardRow(QTreeView* view) const;
    /// F2 and the keyboard's context menu on either list; false for any other event.
    bool listKey(QTreeView* view, QEvent* event);
    void add(NewSource source);
    void presentSheets();
    void presentSheet(const std::string& name, bool wanted, const SidebarSheet& make,
                      const std::function<void()>& dismissed,
                      std::optional<TelemetryScreen> screen = std::nullopt);
    void showTextSheet();
    /// Asked again, refused: the alert, and false.
    bool cameraAllowed(SourceKind kind);

    qt::QtAppModel& model_;
    SidebarHooks hooks_;
    Part only_;

    QTreeView* scenesView_ = nullptr;
    QTreeView* sourcesView_ = nullptr;
    SceneListModel* sceneRows_ = nullptr;
    LayerTreeModel* layerRows_ = nullptr;
    SidebarButton* addScene_ = nullptr;
    SidebarButton* addSource_ = nullptr;
    kit::SectionHeader* sourcesHeader_ = nullptr;

    std::optional<Uuid> renaming_;
    std::optional<Uuid> renamingSource_;
    bool textSheet_ = false;
    bool browserSheet_ = false;
    bool zadudaPicker_ = false;
    PhoneDemo phoneDemo_ = PhoneDemo::discovery;
    QString newText_;
    std::optional<DevicePicker> devicePicker_;
    bool appAudioPicker_ = false;
    bool screenPicker_ = false;

    bool syncingSelection_ = false;
    bool appeared_ = false;
    std::map<std::string, QPointer<QDialog>> sheets_;
    /// Reads the rows again every second: phone status lines and sources' problems change on their own.
    QTimer rowTick_;
};

} // namespace divezuz::sidebar
