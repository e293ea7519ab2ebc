/*
 * Puts a header with a Done button over whatever view the transform inspector slot makes. Done
 * only clears the model's selected item; this panel does not hide itself.
 */
#include "app/window/LayerInspectorPanel.h"

#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QBoxLayout>
#include <QLabel>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

LayerInspectorPanel::LayerInspectorPanel(const SlotContext& context, const ViewSlots& viewSlots,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("layerInspector"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, static_cast<int>(Theme::space().s));
    auto* title = new QLabel(QStringLiteral("Layer"), this);
    title->setFont(Theme::font(ThemeFont::headline));
    done_ = new kit::RowActionButton(QStringLiteral("Done"), ThemeColor::accent, this);
    done_->setShortcut(QKeySequence(Qt::Key_Escape));
    // The click handler keeps a pointer to the model rather than the context reference, which may
    // not outlive the constructor. The model itself must outlive the panel.
    qt::QtAppModel* model = &context.model;
    connect(done_, &QAbstractButton::clicked, this,
            [model] { model->model().setSelectedItemID(std::nullopt); });
    header->addWidget(title);
    header->addStretch();
    header->addWidget(done_);
    stack->addLayout(header);
    // A slot that makes nothing leaves this null; the stretch then takes the free height and holds
    // the header at the top.
    inspector_ = viewSlots.make(ViewSlot::transformInspector, context, {}, this);
    if (inspector_) {
        stack->addWidget(inspector_, 1);
    } else {
        stack->addStretch(1);
    }
}

} // namespace divezuz::window
