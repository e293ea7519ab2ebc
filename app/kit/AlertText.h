#pragma once
/// Alerts with a comfortable line length.

class QMessageBox;

namespace divezuz::kit {

/// QMessageBox wraps its texts in a narrow column of a couple of hundred pixels; this gives them
/// room for a readable line. Call it after the texts are set.
void widenAlertText(QMessageBox& box);

} // namespace divezuz::kit
