/*
 * Puts the active scene's name and the canvas format on one line as two labels, the format at full
 * width and the name in what remains. refresh() reads both texts from the app model at
 * construction and on settings or collection changes, then calls elide(), which also runs on every
 * resize. The untruncated name lives in sceneName_, because the label itself may hold a shortened
 * one.
 */
#include "app/window/StageCaption.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"
#include "app/window/WindowModelReads.h"

#include <QLabel>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

StageCaption::StageCaption(qt::QtAppModel& model, bool onDark, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("stageCaption"));
    scene_ = new QLabel(this);
    scene_->setFont(Theme::font(ThemeFont::headline));
    format_ = new QLabel(this);
    QFont stat = Theme::font(ThemeFont::stat);
    stat.setWeight(QFont::Medium);
    format_->setFont(stat);
    if (onDark) {
        scene_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        format_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 199); background: transparent;"));
    } else {
        format_->setProperty("role", QStringLiteral("secondary"));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    onModelChange(model_, this, ChangeSet(ModelChange::settings) | ModelChange::collection,
                  [this] { refresh(); });
    refresh();
}

void StageCaption::refresh() {
    AppModel& m = model_.model();
    const StudioScene* scene = m.collection().activeScene();
    sceneName_ = scene ? QString::fromStdString(scene->name) : QStringLiteral("Scene");
    // The tooltip carries the full name in case the label truncates it; the "Scene" placeholder
    // gets none.
    scene_->setToolTip(scene ? sceneName_ : QString());
    CanvasID canvas = m.settings().orientation;
    const auto& encoding = m.settings().encoding;
    format_->setText(
        canvasFormat(canvas, canvas == CanvasID::vertical ? encoding.vertical : encoding.landscape));
    elide();
}

QString StageCaption::sceneText() const {
    return sceneName_;
}

QString StageCaption::formatText() const {
    return format_->text();
}

void StageCaption::resizeEvent(QResizeEvent*) {
    elide();
}

// Measures sceneName_ rather than the label's text, so a caption once squeezed still asks for
// enough room to show the whole name.
QSize StageCaption::sizeHint() const {
    int h = std::max(scene_->fontMetrics().height(), format_->fontMetrics().height());
    return {scene_->fontMetrics().horizontalAdvance(sceneName_) + static_cast<int>(Theme::space().s) +
                format_->fontMetrics().horizontalAdvance(format_->text()),
            h};
}

void StageCaption::elide() {
    // The format keeps its ideal width; the name takes what is left, truncated in the middle.
    int gap = static_cast<int>(Theme::space().s);
    int formatW = format_->fontMetrics().horizontalAdvance(format_->text()) + 1;
    int nameW = scene_->fontMetrics().horizontalAdvance(sceneName_) + 1;
    // With a width of 300, a format 150 wide (151 with the spare pixel) and a gap of 8, the name
    // gets 141. A caption narrower than format plus gap leaves it 0, not a negative width.
    int room = std::max(width() - formatW - gap, 0);
    int shown = std::min(nameW, room);
    scene_->setText(scene_->fontMetrics().elidedText(sceneName_, Qt::ElideMiddle, shown));
    scene_->setGeometry(0, 0, shown, height());
    format_->setGeometry(shown + gap, 0, formatW, height());
    updateGeometry();
}

} // namespace divezuz::window
