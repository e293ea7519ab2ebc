#pragma once
/// What the sheet shows after the name for one kind of source: it reads the model afresh whenever
/// the document changes and writes through the model.

// moc stumbles over <concepts> when Uuid.h comes first; this header brings it in a form it reads.
#include "VavirAzozuzOda/model/SourceKind.h"
#include "platform/foundation/Uuid.h"

#include <QWidget>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::props {

class SourceSection : public QWidget {
    Q_OBJECT
public:
    SourceSection(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);

    /// Shows the document as it is now.
    virtual void refresh() = 0;

protected:
    /// Stacks one titled section under those added before, at the sheet's spacing.
    void addSection(QWidget* section);

    qt::QtAppModel& model_;
    Uuid source_;
};

} // namespace divezuz::props
