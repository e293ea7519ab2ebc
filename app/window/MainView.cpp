#include "app/window/MainView.h"

#include "app/kit/AlertText.h"
#include "app/kit/Theme.h"
#include "app/live/GoLiveButton.h"
#include "app/model/AppModel.h"
#include "app/model/LaunchOptions.h"
#include "app/qt/QtAppModel.h"
#include "app/window/BoardLayout.h"
#include "app/window/LayoutPieces.h"
#include "app/window/MarqueeLayout.h"
#include "app/window/ModelChanges.h"
#include "app/window/RailLayout.h"
#include "app/window/StageView.h"

#include <QBoxLayout>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QWindow>

namespace divezuz::window {

using kit::Theme;

QString stopAllMessage(bool instagram, bool tiktok, bool recordingTied) {
    QStringList lines;
    if (instagram) {
        lines << QStringLiteral(
            "Instagram: end the live in Live Producer first, or viewers see a frozen last frame.");
    }
    if (tiktok) {
        lines << QStringLiteral("TikTok: end the LIVE in LIVE Center too.");
    }
    if (recordingTied) {
        lines << QStringLiteral("Recordings are finalised when you stop.");
    }
    return lines.isEmpty() ? QStringLiteral("Every destination stops at once.")
                           : lines.join(QLatin1Char('\n'));
}

MainView::MainView(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub,
                   const ViewSlots& viewSlots, UserDefaults* viewDefaults, bool forcePreview, QWidget* parent)
    : QWidget(parent), model_(model), slots_(viewSlots), context_{model, std::move(hub), *this, forcePreview},
      layoutKind_(Theme::direction().layout) {
    setObjectName(QStringLiteral("mainView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (QWidget* banner = slots_.make(ViewSlot::topBanner, context_, {}, this)) {
        column->addWidget(banner, 0, Qt::AlignHCenter);
    }
    switch (layoutKind_) {
    case kit::DirectionLayout::board:
    case kit::DirectionLayout::marquee: {
        split_ = new QSplitter(Qt::Horizontal, this);
        split_->setChildrenCollapsible(true);
        split_->setHandleWidth(1);
        sidebar_ = makeSidebar(context_, slots_, ViewSlot::sidebar, split_);
        sidebar_->setMinimumWidth(240);
        sidebar_->setMaximumWidth(340);
        if (layoutKind_ == kit::DirectionLayout::board) {
            layout_ = new BoardLayout(context_, slots_, split_);
        } else {
            layout_ = new MarqueeLayout(context_, slots_, split_);
        }
        split_->addWidget(sidebar_);
        split_->addWidget(layout_);
        split_->setStretchFactor(0, 0);
        split_->setStretchFactor(1, 1);
        split_->setSizes({270, 1000});
        column->addWidget(split_, 1);
        break;
    }
    case kit::DirectionLayout::rail:
        layout_ = new RailLayout(context_, slots_, viewDefaults, this);
        column->addWidget(layout_, 1);
        break;
    }
    onModelChange(model_, this, documentAndStateChanges, [this] { presentSheets(); });
    connect(&model_, &qt::QtAppModel::alertChanged, this, &MainView::showAlert);
}

MainView::~MainView() {
    // Sheets closing now must not write back into a model that is going away.
    for (auto& [name, open] : openSheets_) {
        if (open.dialog) {
            open.dialog->disconnect(this);
        }
    }
    if (stopAll_) {
        stopAll_->disconnect(this);
    }
}

StageView* MainView::stageView() const {
    return layout_->stage();
}

PreviewView* MainView::stage() const {
    return layout_->stage()->preview();
}

OnAirBadge* MainView::badge() const {
    return layout_->badge();
}

OrientationChooser* MainView::chooser() const {
    return layout_->chooser();
}

void MainView::setEditingDestination(std::optional<Destination> destination) {
    editingDestination_ = std::move(destination);
    emit editingDestinationChanged();
    presentSheets();
}

void MainView::setShowChecklist(bool show) {
    if (show == showChecklist_) {
        return;
    }
    showChecklist_ = show;
    emit showChecklistChanged(show);
}

void MainView::setConfirmStop(bool confirm) {
    if (confirm == confirmStop_) {
        return;
    }
    confirmStop_ = confirm;
    emit confirmStopChanged(confirm);
    if (confirm) {
        openStopAll();
    } else if (stopAll_) {
        stopAll_->disconnect(this);
        stopAll_->close();
    }
}

void MainView::setShowOnboarding(bool show) {
    if (show == showOnboarding_) {
        return;
    }
    showOnboarding_ = show;
    emit showOnboardingChanged(show);
    presentSheets();
    // What the model had to say while the welcome was up comes after it.
    if (!show) {
        showAlert();
    }
}

void MainView::goLiveRoad() {
    AppModel& m = model_.model();
    live::GoLiveLook look = live::goLiveLook(live::goLiveInput(m));
    if (look.stopMode) {
        setConfirmStop(true);
        return;
    }
    if (auto* rail = qobject_cast<RailLayout*>(layout_)) {
        rail->setPanelRaw(QString::fromLatin1(toString(RailPanel::destinations).data()));
    }
    if (!look.enabled) {
        return;
    }
    if (live::checklistBlocks(m.goLiveChecklist())) {
        setShowChecklist(true);
        return;
    }
    m.startStreaming();
}

QDialog* MainView::sheet(const std::string& name) const {
    auto it = openSheets_.find(name);
    return it == openSheets_.end() ? nullptr : it->second.dialog.data();
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) {
        return;
    }
    appeared_ = true;
    // Show events come before the window is mapped. A sheet opened now reaches the window manager before
    // its window does, and openbox, not knowing the window yet, takes the sheet for a window of its own:
    // it stacks the window over the sheet when the window is raised, and hands the keyboard to the window
    // when the window asks for it (Qt sends the start's request once the window is mapped) instead of to
    // the modal sheet over it. The sheets wait until the window is on the screen.
    if (QWindow* handle = window()->windowHandle(); handle && !handle->isExposed()) {
        awaitingScreen_ = true;
        handle->installEventFilter(this);
    }
    const AppModel& m = model_.model();
    const LaunchOptions& launch = m.launch();
    if (showsOnboardingAtStart(launch, m.settings().onboardingDone)) {
        setShowOnboarding(true);
        return;
    }
    // The alerts of the start (settings or documents kept aside) were raised before this window
    // existed; once it is on screen they are shown like any other.
    QTimer::singleShot(0, this, &MainView::showAlert);
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
    if (awaitingScreen_ && event->type() == QEvent::Expose && watched == window()->windowHandle() &&
        window()->windowHandle()->isExposed()) {
        awaitingScreen_ = false;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &MainView::presentSheets);
    }
    return QWidget::eventFilter(watched, event);
}

void centreOnWindow(QWidget& dialog, const QWidget& window) {
    dialog.adjustSize();
    const QRect frame = window.frameGeometry();
    dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

void MainView::presentSheets() {
    if (awaitingScreen_) return;
    for (const SheetSpec& spec : slots_.sheets()) {
        std::optional<std::string> key = spec.request ? spec.request(context_) : std::nullopt;
        OpenSheet& open = openSheets_[spec.name];
        bool showing = open.dialog != nullptr;
        if (showing && (!key || *key != open.key)) {
            // The property stopped asking (or asks for another item): close without writing back.
            QDialog* dialog = open.dialog;
            dialog->disconnect(this);
            dialog->close();
            dialog->deleteLater();
            open.dialog = nullptr;
            showing = false;
        }
        if (!key || showing || !spec.make) {
            continue;
        }
        QDialog* dialog = spec.make(context_, *key, this);
        if (!dialog) {
            continue;
        }
        open.key = *key;
        open.dialog = dialog;
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        std::string name = spec.name;
        connect(dialog, &QDialog::finished, this, [this, name, dialog] {
            OpenSheet& current = openSheets_[name];
            if (current.dialog != dialog) {
                return;
            }
            current.dialog = nullptr;
            // Closed by the user or the platform: the property lets go, so the next request opens it again.
            for (const SheetSpec& candidate : slots_.sheets()) {
                if (candidate.name == name && candidate.dismissed) {
                    candidate.dismissed(context_);
                }
            }
        });
        centreOnWindow(*dialog, *window());
        dialog->open();
        // The first layout pass and the window manager's placement of the main window may both
        // come after this: centre once more when they are done.
        QTimer::singleShot(0, dialog, [dialog, this] { centreOnWindow(*dialog, *window()); });
        if (spec.screen) {
            model_.model().screenViewed(*spec.screen);
        }
    }
}

void MainView::showAlert() {
    AppModel& m = model_.model();
    // Before the window is up or while the welcome shows, the alert waits: both call again.
    if (alertShown_ || !appeared_ || showOnboarding_ || !m.alertMessage()) {
        return;
    }
    alertShown_ = true;
    const std::string shown = *m.alertMessage();
    // Alerts raised while this one is up wait in the model behind it.
    m.alertShown();
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Divezuz"), QString::fromStdString(shown),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("modelAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, shown] {
        alertShown_ = false;
        // Dismissing the alert, by its button or otherwise, brings up the next one waiting.
        model_.model().dismissAlert(shown);
        showAlert();
    });
    box->open();
}

void MainView::openStopAll() {
    AppModel& m = model_.model();
    bool instagram = false;
    bool tiktok = false;
    for (const Destination& d : m.enabledDestinations()) {
        instagram = instagram || d.platform == Platform::instagram;
        tiktok = tiktok || d.platform == Platform::tiktok;
    }
    auto* box = new QMessageBox(this);
    stopAll_ = box;
    box->setObjectName(QStringLiteral("stopAll"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(QStringLiteral("Stop every destination?"));
    box->setInformativeText(stopAllMessage(instagram, tiktok, m.settings().recordingEnabled));
    QPushButton* stop = box->addButton(QStringLiteral("Stop All"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    kit::widenAlertText(*box);
    connect(box, &QMessageBox::finished, this, [this, box, stop] {
        bool stopAll = box->clickedButton() == stop;
        stopAll_ = nullptr;
        confirmStop_ = false;
        emit confirmStopChanged(false);
        if (stopAll) {
            model_.model().stopStreaming();
        }
    });
    box->open();
}

} // namespace divezuz::window
