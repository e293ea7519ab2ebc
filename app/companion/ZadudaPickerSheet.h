#pragma once
/// The sheet that adds a phone running the companion app as a source: it searches the local network
/// while open, lists the phones found (the first one selected as soon as it appears), shows the promo
/// card when a search finds nothing for a while, and adds the chosen phone, fitted on the landscape
/// canvas and filling the vertical one.

#include "app/companion/ZadudaPickerRules.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QListWidget;

namespace divezuz {
class ZadudaBrowser;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::companion {

class ZadudaPromoCard;

class ZadudaPickerSheet : public QDialog {
    Q_OBJECT
public:
    using BrowserFactory = std::function<std::shared_ptr<ZadudaBrowser>()>;

    /// `makeBrowser` gives the discovery to run (Avahi when empty). With `demoDevices` nothing is
    /// searched and the settings stay as they are.
    ZadudaPickerSheet(qt::QtAppModel& model, BrowserFactory makeBrowser,
                      std::optional<std::vector<Device>> demoDevices = std::nullopt,
                      QWidget* parent = nullptr);
    ~ZadudaPickerSheet() override;

    const std::vector<Device>& devices() const { return devices_; }
    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> name);
    const std::optional<std::string>& problem() const { return problem_; }
    bool searchedAWhile() const { return searchedAWhile_; }
    PickerPhase phase() const { return pickerPhase(devices_, searchedAWhile_); }
    bool isBrowsing() const { return browser_ != nullptr; }

    /// Adds the selected phone as a source and closes; nothing without a selection.
    void addSelected();

    QListWidget* deviceList() const { return list_; }
    QLabel* searchingLabel() const { return searchingText_; }
    /// Null until the promo card is due.
    ZadudaPromoCard* promoCard() const;
    QAbstractButton* addButton() const { return add_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startSearching();
    void stopSearching();
    void setDevices(std::vector<Device> devices);
    void setProblem(std::string problem);
    void refresh();

    qt::QtAppModel& model_;
    BrowserFactory makeBrowser_;
    std::optional<std::vector<Device>> demoDevices_;
    std::vector<Device> devices_;
    std::optional<std::string> selection_;
    std::optional<std::string> problem_;
    std::shared_ptr<ZadudaBrowser> browser_;
    bool searchedAWhile_ = false;
    bool appeared_ = false;
    bool syncingList_ = false;
    QTimer promoDelay_;

    QListWidget* list_;
    QWidget* searching_;
    QLabel* searchingText_;
    ZadudaPromoCard* promo_;
    QAbstractButton* add_;
};

} // namespace divezuz::companion
