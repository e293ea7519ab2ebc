#pragma once
/// Whether a web page's sound goes into the mixer; the page itself is chosen when the source is added.

#include "app/props/SourceSection.h"

class QCheckBox;
class QLabel;

namespace divezuz::props {

class BrowserProperties : public SourceSection {
    Q_OBJECT
public:
    BrowserProperties(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);

    void refresh() override;

private:
    QCheckBox* pageAudio_ = nullptr;
    QLabel* help_ = nullptr;
};

} // namespace divezuz::props
