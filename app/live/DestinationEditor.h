#pragma once
/// The sheet in which one destination is edited: name, server address, stream key, codec, audio track
/// and bitrate, whether it is used; what its platform takes on each canvas, what is still missing, and
/// a connection test. It works on a copy and changes the model only on Save or Delete.

#include "app/live/LiveRules.h"

#include "VavirAzozuzOda/destinations/Destination.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace divezuz::kit {
class PrimaryButton;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class FitLine;

class DestinationEditor : public QDialog {
    Q_OBJECT
public:
    /// Window-modal over `parent`'s window; `prepare()` runs when it is shown.
    DestinationEditor(qt::QtAppModel& model, Destination destination, QWidget* parent);

    /// Loads the stored key and puts the cursor where the next step is.
    void prepare();
    /// Writes the copy back (one edit) and the key when it changed, then closes once the keyring has
    /// taken the key; stays to say so when it refused it.
    void save();
    /// Removes the destination (its key is kept for undo), then closes.
    void remove();
    /// Probes the server address; the result lands in the sheet unless it was closed meanwhile.
    void testConnection();

    const Destination& working() const { return working_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* serverField() const { return server_; }
    QLineEdit* keyField() const { return key_; }
    QToolButton* revealButton() const { return reveal_; }
    QComboBox* codecPicker() const { return codec_; }
    QComboBox* trackPicker() const { return track_; }
    QComboBox* bitratePicker() const { return bitrate_; }
    QCheckBox* enabledToggle() const { return enabled_; }
    QPushButton* testButton() const { return test_; }
    QPushButton* deleteButton() const { return delete_; }
    kit::PrimaryButton* saveButton() const { return save_; }
    /// The problem rows' texts as shown.
    QStringList problemTexts() const;
    /// The last connection test's text; empty before the first.
    QString testResult() const;
    bool testing() const { return testing_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fieldsChanged(const QString& text);

    qt::QtAppModel& model_;
    Destination working_;
    bool prepared_ = false;
    bool testing_ = false;
    bool revealKey_ = false;
    /// The key the field showed before the user touched it.
    QString loadedKey_;
    /// Saved a new key and waits for the keyring to take or refuse it.
    bool awaitingKeyring_ = false;
    std::optional<QString> testResult_;

    FitLine* landscapeFit_;
    FitLine* portraitFit_;
    QLineEdit* name_;
    QLineEdit* server_;
    QLineEdit* key_;
    QToolButton* reveal_;
    QComboBox* codec_ = nullptr;
    QComboBox* track_;
    QComboBox* bitrate_;
    QCheckBox* enabled_;
    QWidget* problems_;
    QVBoxLayout* problemRows_;
    QLabel* keyNote_;
    QLabel* result_;
    QPushButton* delete_;
    QPushButton* test_;
    QPushButton* cancel_;
    kit::PrimaryButton* save_;
};

} // namespace divezuz::live
