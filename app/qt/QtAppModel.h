#pragma once
/// The model's Qt face: its change sets as signals, so views can connect to what they show.

#include "app/model/AppModel.h"

#include <QObject>

#include <memory>

namespace divezuz::qt {

class QtAppModel : public QObject {
    Q_OBJECT
public:
    explicit QtAppModel(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~QtAppModel() override;

    AppModel& model() const { return *model_; }
    const std::shared_ptr<AppModel>& modelPtr() const { return model_; }

    /// Emits the signals of `changes`; the observer calls it, tests may too.
    void deliver(ChangeSet changes);

signals:
    /// Every change set, before the specific signals.
    void changed(unsigned bits);
    void collectionChanged();
    void destinationsChanged();
    void settingsChanged();
    void selectionChanged();
    void undoLabelsChanged();
    void documentsChanged();
    void sessionChanged();
    void statsChanged();
    void metersChanged();
    void alertChanged();
    void viewChanged();

private:
    std::shared_ptr<AppModel> model_;
    AppModel::ObserverID observer_ = 0;
};

} // namespace divezuz::qt
