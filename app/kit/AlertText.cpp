/*
 * Widens a message box by giving its two text labels, found by Qt's internal object names, a
 * minimum width.
 */
#include "app/kit/AlertText.h"

#include <QLabel>
#include <QMessageBox>

namespace divezuz::kit {

namespace {
constexpr int kAlertTextWidth = 380;
}

void widenAlertText(QMessageBox& box) {
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        // A label the box does not have is skipped.
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name)))
            label->setMinimumWidth(kAlertTextWidth);
    }
}

} // namespace divezuz::kit
