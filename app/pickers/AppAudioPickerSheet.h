#pragma once
/// The sheet in which the user chooses one running application whose sound alone becomes a source.
/// The list is taken once, when the sheet is shown.

#include "app/pickers/AppAudioRules.h"
#include "app/pickers/PickerSheet.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;

namespace divezuz::pickers {

class AppAudioPickerSheet : public PickerSheet {
    Q_OBJECT
public:
    using Done = std::function<void(const std::optional<AppAudioEntry>& app)>;
    /// The applications to offer now.
    using Listing = std::function<std::vector<AppAudioEntry>()>;

    AppAudioPickerSheet(Listing listing, Done done, QWidget* parent = nullptr);

    const std::vector<AppAudioEntry>& apps() const { return apps_; }
    const std::optional<std::string>& selection() const { return selection_; }
    QListWidget* appList() const { return list_; }
    QAbstractButton* addButton() const { return add_; }

protected:
    void showEvent(QShowEvent* event) override;
    void answeredNone() override;

private:
    void fill();

    Listing listing_;
    Done done_;
    std::vector<AppAudioEntry> apps_;
    std::optional<std::string> selection_;
    QListWidget* list_ = nullptr;
    QAbstractButton* add_ = nullptr;
};

} // namespace divezuz::pickers
