#pragma once
/// The sheet in which a camera or a microphone is chosen for a new source. The camera sheet also
/// lists companion phones found on the network while it is shown, each added with a button of its
/// own, or else the companion's card.

#include "app/pickers/PickerSheet.h"
#include "app/pickers/PickerViews.h"

#include "VavirAzozuzOda/model/SourceKind.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace divezuz {
class AppModel;
}

namespace divezuz::pickers {

class DevicePickerSheet : public PickerSheet {
    Q_OBJECT
public:
    using Done = std::function<void(const std::optional<CaptureDeviceInfo>& device)>;

    DevicePickerSheet(AppModel& model, SourceKind kind, std::vector<CaptureDeviceInfo> devices, Done done,
                      std::function<void()> findPhone, PickerViews views, QWidget* parent = nullptr);
    ~DevicePickerSheet() override;

    const std::optional<std::string>& selection() const { return selection_; }
    const std::vector<ZadudaBrowser::Device>& phones() const { return phones_; }
    bool searching() const { return browser_ != nullptr; }
    QListWidget* deviceList() const { return list_; }
    QAbstractButton* addButton() const { return add_; }
    /// The "Add" of a found phone's row; none when it is not listed.
    QAbstractButton* phoneAddButton(const std::string& name) const;
    QWidget* promoCard() const { return promo_; }

protected:
    void showEvent(QShowEvent* event) override;
    void answeredNone() override;
    void hideEvent(QHideEvent* event) override;

private:
    void setPhones(std::vector<ZadudaBrowser::Device> phones);
    void rebuildPhonePart();
    void addPhone(const std::string& name);
    void finish(const std::optional<CaptureDeviceInfo>& device, bool accepted);
    void stopSearching();

    AppModel& model_;
    SourceKind kind_;
    std::vector<CaptureDeviceInfo> devices_;
    Done done_;
    std::function<void()> findPhone_;
    PickerViews views_;

    std::optional<std::string> selection_;
    std::vector<ZadudaBrowser::Device> phones_;
    std::shared_ptr<ZadudaBrowser> browser_;
    bool appeared_ = false;

    QListWidget* list_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QWidget* phonePart_ = nullptr;
    QPointer<QWidget> promo_;
};

} // namespace divezuz::pickers
