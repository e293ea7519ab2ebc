/*
 * Rewrites or lists the file references of a scene collection through a single traversal, the
 * mapFileRefs whose callback takes a role. The overload without roles wraps its callback and runs
 * that traversal, and the listing functions run it with a callback that records each reference and
 * hands it back unchanged. A reference added to the traversal therefore reaches rewriting and
 * listing alike.
 */
#include "VavirAzozuzOda/documents/FileReferences.h"

namespace divezuz {

namespace {

void mapOptional(std::optional<FileRef>& ref, FileRefRole role, const FileRefTransform& transform) {
    if (ref) ref = transform(*ref, role);
}

} // namespace

void mapFileRefs(SceneCollection& collection, const FileRefTransform& transform) {
    for (SourceDescriptor& source : collection.sources) {
        // Only these kinds keep a file in `path`; a camera's or window's fields mean something else.
        if ((source.kind == SourceKind::image || source.kind == SourceKind::mediaFile) && source.path) {
            // Path and bookmark are separate fields here, so they are joined for the transform and
            // split again. A removal clears both, so no bookmark outlives its path.
            std::optional<FileRef> mapped =
                transform(FileRef(*source.path, source.bookmark), FileRefRole::sourceFile);
            source.path = mapped ? std::optional<std::string>(mapped->path) : std::nullopt;
            source.bookmark = mapped ? mapped->bookmark : std::nullopt;
        }
        if (source.text) mapOptional(source.text->file, FileRefRole::textFile, transform);
        if (source.slideshow) {
            // Dropped files leave no gap and the rest keep their order; the slideshow stays even
            // when its list ends up empty.
            std::vector<FileRef> files;
            for (const FileRef& file : source.slideshow->files)
                if (auto mapped = transform(file, FileRefRole::slideshowFile))
                    files.push_back(std::move(*mapped));
            source.slideshow->files = std::move(files);
            mapOptional(source.slideshow->folder, FileRefRole::slideshowFolder, transform);
        }
        if (source.browser) mapOptional(source.browser->localFile, FileRefRole::browserFile, transform);
        if (source.filters)
            for (FilterSpec& filter : *source.filters)
                mapOptional(filter.file, FileRefRole::filterFile, transform);
    }
    mapOptional(collection.transitions.current.stinger, FileRefRole::stinger, transform);
    for (TransitionSpec& quick : collection.transitions.quick)
        mapOptional(quick.stinger, FileRefRole::stinger, transform);
}

void mapFileRefs(SceneCollection& collection,
                 const std::function<std::optional<FileRef>(const FileRef&)>& transform) {
    // The two-parameter lambda fits only FileRefTransform, so this calls the overload above and
    // not itself.
    mapFileRefs(collection, [&](const FileRef& ref, FileRefRole) { return transform(ref); });
}

std::vector<RoledFileRef> fileRefsWithRoles(const SceneCollection& collection) {
    std::vector<RoledFileRef> out;
    // The walk writes to the collection it visits, so a const one is walked as a copy.
    SceneCollection copy = collection;
    mapFileRefs(copy, [&](const FileRef& ref, FileRefRole role) {
        out.push_back({ref, role});
        return std::optional<FileRef>(ref);
    });
    return out;
}

std::vector<FileRef> allFileRefs(const SceneCollection& collection) {
    std::vector<FileRef> out;
    for (RoledFileRef& roled : fileRefsWithRoles(collection))
        out.push_back(std::move(roled.ref));
    return out;
}

} // namespace divezuz
