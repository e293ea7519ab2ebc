/*
 * Edits the video filter chain of one source beside a live preview of the result. List actions,
 * the add menu and the editor's callbacks all go through edits_, which reads the current chain
 * from the model and writes a complete new list back. The model's collection changes lead to
 * refresh(), which fills the title, rows, count and editor from the model again. The selection
 * lives in the list pane, not in the model, so a change of selection has to call refresh() itself.
 * built_ and shape_ record what the editor area holds, so that most refreshes can keep its widget.
 */
#include "app/filters/FiltersSheet.h"

#include "VavirAzozuzOda/filters/FilterChain.h"
#include "app/filters/Checkerboard.h"
#include "app/filters/FilterIcons.h"
#include "app/filters/FilterListPane.h"
#include "app/filters/FilterListRules.h"
#include "app/filters/VideoFilterEditor.h"
#include "app/filters/VideoFilterRules.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/FilePanel.h"
#include "app/kit/SmallViews.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"
#include "app/window/PreviewView.h"

#include <QLabel>
#include <QMenu>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

/// The checkerboard with the preview on top, both filling it, clipped to rounded corners.
class PreviewStack : public QWidget {
public:
    // Both widgets become children, so the stack deletes them. They overlap completely, and the
    // picture must be raised to lie above the board.
    PreviewStack(QWidget* board, QWidget* picture) : board_(board), picture_(picture) {
        board->setParent(this);
        picture->setParent(this);
        picture->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        board_->setGeometry(rect());
        picture_->setGeometry(rect());
        // The mask is in widget coordinates and has to be made anew at every size. The fill
        // polygon flattens the corner arcs and toPolygon() rounds to whole pixels; the mask clips
        // the two children as well.
        QPainterPath path;
        const double r = Theme::radius().s;
        path.addRoundedRect(QRectF(rect()), r, r);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget* board_;
    QWidget* picture_;
};

} // namespace

FiltersSheet::FiltersSheet(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, Uuid source,
                           bool forcePreview, QWidget* parent)
    : FilterSheetFrame(model, source, QSize(880, 600), QStringLiteral("Filters — "), parent),
      hub_(std::move(hub)), addMenu_(new QMenu(this)), previewArea_(new QWidget),
      editorArea_(new QScrollArea), count_(new QLabel), fileWatch_(new QTimer(this)) {
    setObjectName(QStringLiteral("videoFilters"));
    // The chain is fetched at each edit and not kept here, so an edit made after an undo or a
    // change from elsewhere starts from what the model holds then.
    edits_.read = [this] { return filters(); };
    edits_.write = [this](std::vector<FilterSpec> list, std::string label, std::optional<std::string> key) {
        model_.model().updateSourceFilters(source_, std::move(list), std::move(label), std::move(key));
    };
    setWindowTitle(QStringLiteral("Filters"));
    auto* hint = new QLabel(QStringLiteral("Applied top to bottom. Drag to reorder."));
    hint->setFont(Theme::font(ThemeFont::caption));
    tint(hint, ThemeColor::tertiary);
    header()->addWidget(hint);

    // The icons are drawn once, with the text colour and pixel ratio in force while the sheet is
    // being built.
    for (FilterKind kind : allFilterKinds) {
        QAction* action = addMenu_->addAction(
            QIcon(filterSymbol(qs(symbol(kind)), Theme::color(ThemeColor::text), 16, devicePixelRatioF())),
            qs(displayName(kind)));
        connect(action, &QAction::triggered, this, [this, kind] { addFilter(kind); });
    }

    FilterListActions actions;
    actions.toggle = [this](const Uuid& id, bool on) { setEnabled(id, on); };
    actions.rename = [this](const Uuid& id, const QString& text) { commitRename(id, text); };
    actions.duplicate = [this](const Uuid& id) { duplicate(id); };
    actions.remove = [this](const Uuid& id) { remove(id); };
    actions.move = [this](const std::set<std::size_t>& offsets, std::size_t to) { moveFilters(offsets, to); };
    // A new selection changes nothing in the model, so no collection change would bring the
    // matching editor up.
    actions.selectionChanged = [this] { refresh(); };
    auto* list = new FilterListPane(
        std::move(actions), addMenu_, QStringLiteral("camera.filters"), QStringLiteral("No filters"),
        QStringLiteral("Add a chroma key, colour correction, LUT, blur and more."));

    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const int m = int(Theme::space().m);
    auto* areaLayout = new QVBoxLayout(previewArea_);
    areaLayout->setContentsMargins(m, m, m, m);
    previewArea_->setFixedHeight(236);
    // The orientation is read once, and the preview keeps the render target built from it for as
    // long as the sheet lives.
    const CanvasID canvas = model_.model().settings().orientation;
    preview_ = new window::PreviewView(
        hub_, preview::PreviewFeed::target(RenderTarget::source(source_, canvas)), false, forcePreview);
    preview_->setObjectName(QStringLiteral("filterPreview"));
    // Without an opaque backdrop the checkerboard shows wherever the filtered picture is
    // transparent, for example where a key has cut it out.
    preview_->setOpaqueBackdrop(false);
    areaLayout->addWidget(new PreviewStack(new Checkerboard, preview_));
    column->addWidget(previewArea_);
    column->addWidget(new kit::Hairline);
    editorArea_->setWidgetResizable(true);
    editorArea_->setFrameShape(QFrame::NoFrame);
    editorArea_->setObjectName(QStringLiteral("filterEditor"));
    column->addWidget(editorArea_, 1);

    count_->setObjectName(QStringLiteral("enabledCount"));
    count_->setFont(Theme::font(ThemeFont::caption));
    tint(count_, ThemeColor::secondary);
    footer()->addWidget(count_);
    setPanes(list, right);

    // A file that fails to load shows its warning without any input: the pane follows the runtime.
    connect(fileWatch_, &QTimer::timeout, this, [this] {
        // Only the file status can have changed here, so the editor gets its own filter back with
        // a fresh reading. Filters without a file, and the placeholder, are skipped.
        if (editor_ && editor_->filter().file)
            editor_->setFilter(editor_->filter(), FilterChain::fileStatus(editor_->filter()));
    });
    fileWatch_->start(250);

    window::onModelChange(model_, this, ModelChange::collection, [this] { refresh(); });
    const auto initial = filters();
    // The first filter is selected before the first refresh, so its editor is built straight away.
    // The explicit refresh() also serves an empty chain, which has nothing to select and still
    // needs its placeholder.
    if (!initial.empty()) listPane()->select(initial.front().id);
    refresh();
}

FiltersSheet::~FiltersSheet() = default;

std::vector<FilterSpec> FiltersSheet::filters() const {
    // A source that is gone and a source without a chain both give an empty list; refresh() looks
    // the source up itself where it must tell them apart.
    const SourceDescriptor* source = model_.model().collection().source(source_);
    return source && source->filters ? *source->filters : std::vector<FilterSpec>{};
}

void FiltersSheet::updateFilter(const Uuid& id, std::string label, std::optional<std::string> key,
                                const std::function<void(FilterSpec&)>& change) {
    edits_.update(id, std::move(label), std::move(key), change);
}

void FiltersSheet::addFilter(FilterKind kind) {
    FilterSpec filter(kind);
    // The id is copied first because the filter is moved into the chain on the next line, while
    // the selection and the file chooser still need to name it.
    const Uuid id = filter.id;
    edits_.add(std::move(filter), "Add " + std::string(displayName(kind)));
    model_.model().services().telemetry->videoFilterAdded(kind);
    listPane()->select(id);
    // The filter is already in the chain when the chooser opens. Cancelling therefore leaves it
    // there, and choosing a file is a second edit with its own label.
    if (auto file = fileKind(kind)) chooseFilterFile(id, *file == FilterFileKind::image);
}

void FiltersSheet::duplicate(const Uuid& id) {
    if (auto copy = edits_.duplicate(id)) listPane()->select(copy);
}

void FiltersSheet::remove(const Uuid& id) {
    // The edit is given the present selection and answers with the one to show afterwards, which
    // may be none.
    listPane()->select(edits_.remove(id, listPane()->selected()));
}

void FiltersSheet::commitRename(const Uuid& id, const QString& text) {
    edits_.rename(id, text.toStdString());
}

void FiltersSheet::moveFilters(const std::set<std::size_t>& offsets, std::size_t to) {
    edits_.move(offsets, to, "Reorder Filters");
}

void FiltersSheet::setEnabled(const Uuid& id, bool on) {
    edits_.setEnabled(id, on);
}

void FiltersSheet::resetToDefaults(const Uuid& id) {
    // Only the tuned values go. The filter keeps its id, kind, name, enabled switch and chosen
    // file.
    updateFilter(id, "Reset Filter", std::nullopt, [](FilterSpec& f) {
        f.params.clear();
        f.colors.clear();
        f.options.clear();
    });
}

void FiltersSheet::chooseFilterFile(const Uuid& id, bool mask) {
    const QString title = mask ? QStringLiteral("Choose a mask image") : QStringLiteral("Choose a .cube LUT");
    const QString types =
        mask ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.webp *.heic)")
             : QStringLiteral("Cube LUTs (*.cube)");
    // The pointer turns null if the sheet is destroyed while the chooser is up, so no member may
    // be touched after the call until it has been tested.
    QPointer<FiltersSheet> self(this);
    auto path = kit::FilePanel::shared().chooseFile(this, title, types);
    // The sheet closes when its source goes, also while the panel is up.
    if (!path || !self) return;
    updateFilter(id, "Choose File", std::nullopt, [&](FilterSpec& f) { f.file = FileRef(path->string()); });
}

QString FiltersSheet::countText() const {
    return count_->text();
}

void FiltersSheet::refresh() {
    refreshTitle();
    const SourceDescriptor* source = model_.model().collection().source(source_);
    preview_->setAccessibleName(
        QStringLiteral("Preview of ") +
        (source ? QString::fromStdString(source->name) : QStringLiteral("the source")) +
        QStringLiteral(" with its filters"));
    const auto list = filters();
    std::vector<FilterRowData> rows;
    for (const auto& f : list)
        rows.push_back({f.id, QString::fromStdString(f.name), qs(symbol(f.kind)), f.enabled});
    listPane()->setRows(std::move(rows));
    const auto count = source ? enabledCount(list) : std::nullopt;
    count_->setText(count ? QString::fromStdString(*count) : QString());

    const auto& selected = listPane()->selected();
    // A selected id that is no longer in the chain, for example after an undo, counts as no
    // selection and leads to the placeholder.
    auto it = selected ? std::ranges::find(list, *selected, &FilterSpec::id) : list.end();
    const FilterSpec* filter = it == list.end() ? nullptr : &*it;
    // Id and kind together decide whether the present editor still fits. Changing a parameter of
    // the selected filter leaves both alone, so the editor is only updated and a control in use
    // survives; selecting another filter changes the id and builds a new editor.
    std::optional<std::pair<Uuid, FilterKind>> shape;
    if (filter) shape = std::pair(filter->id, filter->kind);
    // built_ matters on the first run with nothing selected: shape and shape_ are then both empty
    // and equal, and without the flag the placeholder would not be created. When editor_ is set,
    // shape_ holds a value, so an equal shape means that filter is not null.
    if (built_ && shape == shape_) {
        if (editor_) editor_->setFilter(*filter, FilterChain::fileStatus(*filter));
        return;
    }
    built_ = true;
    shape_ = shape;
    if (!filter) {
        // The scroll area deletes its old widget when it gets a new one. The pointer is cleared
        // first so that the file timer and editor() do not reach a deleted editor.
        editor_ = nullptr;
        auto* placeholder = new QWidget;
        auto* column = new QVBoxLayout(placeholder);
        auto* text = new QLabel(QStringLiteral("Select a filter to edit it."));
        text->setObjectName(QStringLiteral("placeholder"));
        text->setFont(Theme::font(ThemeFont::body));
        tint(text, ThemeColor::secondary);
        column->addStretch(1);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
        editorArea_->setWidget(placeholder);
        return;
    }
    // The callbacks outlive this call, while filter points into the local list, so they capture
    // copies of the id and the mask choice.
    const Uuid id = filter->id;
    const bool mask = fileKind(filter->kind) == FilterFileKind::image;
    editor_ = new VideoFilterEditor(
        *filter,
        [this, id](std::string label, std::optional<std::string> key,
                   std::function<void(FilterSpec&)> change) {
            updateFilter(id, std::move(label), std::move(key), change);
        },
        [this, id] { resetToDefaults(id); }, [this, id, mask] { chooseFilterFile(id, mask); });
    // The scroll area takes ownership and deletes the previous editor or placeholder.
    editorArea_->setWidget(editor_);
    editor_->setFilter(*filter, FilterChain::fileStatus(*filter));
}

} // namespace divezuz::filters
