/*
 * Packs a scene collection and copies of its media into a bundle folder, and unpacks such a
 * folder, or a bare collection JSON, into an import folder of its own. Both directions hand each
 * file reference of the collection to a one-call helper, Exporter or Importer, which copies the
 * file and returns the rewritten reference. Export fills a hidden staging folder and renames it
 * when complete; import removes its folder again when a copy fails. Import folders carry a UUID as
 * name, which is how the search for unused folders recognises them.
 */
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "platform/foundation/Json.h"

#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/documents/FileReferences.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/RegularFileRead.h"
#include "platform/foundation/Uuid.h"
#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

namespace divezuz {

namespace fs = std::filesystem;

namespace {

using BundleError = SceneCollectionBundle::BundleError;

BundleError fileSystemError(std::error_code code, fs::path path) {
    return BundleError{BundleError::Kind::fileSystem, code, std::move(path), {}};
}

BundleError notABundle() {
    return BundleError{BundleError::Kind::notABundle, {}, {}, {}};
}

/// The first `count` characters (code points) of UTF-8 text.
std::string_view prefixOfCharacters(std::string_view text, std::size_t count) {
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so the cut never
    // splits a character. With "aéb" and a count of 2, i goes to 1, then over both bytes of "é" to
    // 3.
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

/// The visible regular files directly inside `folder`, in the order a file browser lists them.
std::vector<fs::path> visibleFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the walk
    // with the files found so far; neither is reported to the caller.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
    });
    return files;
}

// Only feeds the byte total of the export report, so a size that cannot be read counts as 0
// instead of failing the copy.
std::int64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

/// The absolute, symlink-free form of a path that may not exist yet.
std::string resolvedPath(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    // The empty string stands for failure, and isInside counts it as outside, so a path that
    // cannot be resolved is not copied.
    return ec ? std::string() : resolved.string();
}

// Compares text, so both paths must come from resolvedPath. The added "/" keeps "/a/show2/x" from
// counting as inside "/a/show"; the root itself is not inside either.
bool isInside(const std::string& path, const std::string& root) {
    return !path.empty() && path.starts_with(root + "/");
}

/// Export state for one call: what was copied where, and under which names.
class Exporter {
public:
    // The resolver is kept by reference and has to outlive the exporter.
    Exporter(fs::path stagingAssets, const SceneCollectionBundle::Resolver& resolve)
        : stagingAssets_(std::move(stagingAssets)), resolve_(resolve) {}

    SceneCollectionBundle::ExportReport report;

    // Copies what the reference points to into the staging assets and returns its bundle-relative
    // path. A reference that cannot be resolved, found or copied keeps its stored path and goes
    // into the report, so an export does not fail over media.
    std::optional<FileRef> rewrite(const FileRef& ref, FileRefRole role) {
        const FileRef unchanged(ref.path);
        std::optional<fs::path> url = resolve_(ref);
        if (!url) return missing(ref);
        // The key is the absolute path with "." and ".." folded, so two spellings of one file
        // share a single copy. Links are not resolved here.
        const std::string key = fs::absolute(*url).lexically_normal().string();
        if (auto cached = cache_.find(key); cached != cache_.end()) return FileRef(cached->second);
        std::error_code ec;
        if (!fs::exists(*url, ec)) return missing(ref);

        std::string candidate = url->filename().string();
        // A path ending in a slash has no file name: "/media/clips/" takes "clips" from its
        // parent. For "/" that is empty too, and the role supplies the name.
        if (candidate.empty()) candidate = url->parent_path().filename().string();
        if (candidate.empty()) candidate = std::string(toString(role));
        const std::string assetName = uniqueAssetName(candidate);
        const std::string bundlePath = fmt::format("{}/{}", SceneCollectionBundle::assetsFolder, assetName);
        const fs::path destination = stagingAssets_ / assetName;

        if (!copy(*url, destination, bundlePath)) {
            // A folder copy can stop halfway; its remains must not end up in the bundle beside a
            // reference that was reported missing.
            fs::remove_all(destination, ec);
            return missing(ref);
        }
        cache_.emplace(key, bundlePath);
        return FileRef(bundlePath);
    }

private:
    // The new reference is built from the path alone. It is not cached, so a file used twice is
    // listed twice.
    std::optional<FileRef> missing(const FileRef& ref) {
        report.missing.push_back(ref.path);
        return FileRef(ref.path);
    }

    // A folder is copied one level deep: its visible regular files, without subfolders. An empty
    // folder still succeeds and adds nothing to the report.
    bool copy(const fs::path& source, const fs::path& destination, const std::string& bundlePath) {
        std::error_code ec;
        if (fs::is_directory(source, ec)) {
            if (!fs::create_directory(destination, ec)) return false;
            for (const fs::path& file : visibleFiles(source)) {
                if (!fs::copy_file(file, destination / file.filename(), ec)) return false;
                report.bytes += sizeOf(file);
                report.copied.push_back(fmt::format("{}/{}", bundlePath, file.filename().string()));
            }
            return true;
        }
        if (!fs::copy_file(source, destination, ec)) return false;
        report.bytes += sizeOf(source);
        report.copied.push_back(bundlePath);
        return true;
    }

    // Numbers a repeated name before its extension: a second "Intro.mp4" becomes "Intro 2.mp4".
    // Names are compared in lower case, so "intro.MP4" also counts as taken and the bundle works
    // on file systems that ignore case.
    std::string uniqueAssetName(const std::string& candidate) {
        const std::string name = SceneCollectionBundle::safeFileName(candidate);
        // "name." has no extension; a name never starts with "." here.
        std::string extension = fs::path(name).extension().string();
        extension = extension.size() > 1 ? extension.substr(1) : "";
        // Takes off the extension and its dot: "clip.mov" has 8 characters, and 8 - 3 - 1 leaves
        // "clip".
        const std::string stem =
            extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
        std::string next = name;
        for (int i = 2; used_.contains(lowercased(next)); ++i)
            next = extension.empty() ? fmt::format("{} {}", stem, i)
                                     : fmt::format("{} {}.{}", stem, i, extension);
        used_.insert(lowercased(next));
        return next;
    }

    fs::path stagingAssets_;
    const SceneCollectionBundle::Resolver& resolve_;
    // Source path to bundle path, for files copied successfully.
    std::map<std::string, std::string> cache_;
    std::set<std::string> used_;
};

/// Import state for one call. Every relative reference is rewritten into the new import folder; only
/// what really lies inside the bundle is copied there.
class Importer {
public:
    Importer(fs::path root, fs::path destination)
        : root_(std::move(root)), rootPath_(resolvedPath(root_)), destination_(std::move(destination)) {}

    // The first failure. Later references are still rewritten once it is set, but nothing more is
    // copied.
    std::optional<BundleError> error;
    // True once the import folder exists on disk. It is made for the first copy, so a collection
    // without media leaves no empty folder behind.
    bool created = false;
    const fs::path& destination() const { return destination_; }

    std::optional<FileRef> rewrite(const FileRef& ref) {
        // The user's own files, which the export could not copy: they keep their place (a bookmark
        // from another machine means nothing here). Nothing is copied from them.
        if (ref.path.starts_with("/") || ref.path.starts_with("~")) return FileRef(ref.path);
        // Folds "." and ".." and drops trailing slashes, so "assets/./clips/" and "assets/clips"
        // share one cache entry and one target.
        std::string standardized = fs::path(ref.path).lexically_normal().string();
        while (standardized.size() > 1 && standardized.ends_with("/"))
            standardized.pop_back();
        if (auto cached = cache_.find(standardized); cached != cache_.end()) return FileRef(cached->second);

        const fs::path target = destination_ / relativePart(standardized);
        // Cached before the copy is tried, because each outcome below returns this same target; a
        // file that is absent is not looked for again.
        cache_.emplace(standardized, target.string());

        const fs::path source = root_ / standardized;
        // After normalising, a path that climbs out of the bundle begins with "..". The resolved
        // check also catches a link that leads outside. Such a reference still gets its target
        // path, only without a file there.
        if (error || standardized.starts_with("..") || !isInside(resolvedPath(source), rootPath_))
            return FileRef(target.string());
        std::error_code ec;
        if (!fs::exists(source, ec)) return FileRef(target.string());
        if (auto failure = copy(source, target)) error = std::move(failure);
        return FileRef(target.string());
    }

private:
    // Turns a reference into a path below the import folder: the "assets/" prefix goes, and empty,
    // "." and ".." parts are left out. "assets/a/b.png" gives "a/b.png", "../media/a.png" gives
    // "media/a.png", and ".." alone gives "missing".
    static std::string relativePart(std::string_view standardized) {
        std::string_view rel = standardized;
        if (rel.starts_with("assets/")) rel.remove_prefix(7);
        std::string joined;
        std::size_t start = 0;
        while (start <= rel.size()) {
            std::size_t slash = rel.find('/', start);
            std::string_view part =
                rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (!part.empty() && part != "." && part != "..") {
                if (!joined.empty()) joined += '/';
                joined += part;
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        return joined.empty() ? "missing" : joined;
    }

    // Returns the error with the path it concerns, or nothing on success. As in the export, a
    // folder brings only the visible files directly inside it.
    std::optional<BundleError> copy(const fs::path& source, const fs::path& target) {
        std::error_code ec;
        if (!created) {
            fs::create_directories(destination_, ec);
            if (ec) return fileSystemError(ec, destination_);
            created = true;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fileSystemError(ec, target.parent_path());
        if (fs::is_directory(source, ec)) {
            fs::create_directories(target, ec);
            if (ec) return fileSystemError(ec, target);
            for (const fs::path& file : visibleFiles(source)) {
                // A link inside the bundle may point anywhere; only what resolves inside it is copied.
                if (!isInside(resolvedPath(file), rootPath_)) continue;
                if (!fs::copy_file(file, target / file.filename(), ec)) return fileSystemError(ec, file);
            }
            return std::nullopt;
        }
        // "assets/a.png" and "a.png" both lead to the target "a.png"; whatever arrived first
        // stays. Asking for the link status makes a dangling link count as present too.
        if (fs::exists(fs::symlink_status(target, ec))) return std::nullopt;
        if (!fs::copy_file(source, target, ec)) return fileSystemError(ec, source);
        return std::nullopt;
    }

    // Must stay declared before rootPath_, whose initialiser reads it: members are initialised in
    // declaration order.
    fs::path root_;
    std::string rootPath_;
    fs::path destination_;
    std::map<std::string, std::string> cache_;
};

// The name stays empty for a bare collection or a manifest with a blank name; importBundle then
// uses the file name.
struct ParsedManifest {
    SceneCollection collection;
    std::optional<std::string> name;
};

// Accepts two shapes: a manifest with a "collection" object, tried first, and a bare collection
// with "scenes" or "sources" at the top level. Requiring one of those keys turns away unrelated
// JSON objects.
std::optional<ParsedManifest> parseManifest(const std::string& text) {
    auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    if (const Json* collection = json::member(*value, "collection"); collection && collection->is_object()) {
        auto manifest = decodeBundleManifest(*value);
        if (!manifest) return std::nullopt;
        return ParsedManifest{std::move(manifest->collection),
                              manifest->name.empty() ? std::nullopt
                                                     : std::optional<std::string>(manifest->name)};
    }
    if (value->contains("scenes") || value->contains("sources")) {
        auto collection = decodeSceneCollection(*value);
        if (!collection) return std::nullopt;
        return ParsedManifest{std::move(*collection), std::nullopt};
    }
    return std::nullopt;
}

} // namespace

std::string SceneCollectionBundle::BundleError::message() const {
    switch (kind) {
    case Kind::notABundle:
        return "This is not a Divezuz scene collection.";
    case Kind::fileSystem:
        return fmt::format("“{}” couldn’t be written: {}", path.filename().string(), code.message());
    case Kind::encoding:
        return json.message();
    }
    // Reached only by a value outside the enumeration.
    return "This is not a Divezuz scene collection.";
}

// The order matters: trimming comes before the dots are stripped, so " .a/b:c " becomes ".a-b-c"
// and then "a-b-c", while "..." leaves nothing and gets the fallback. With the leading dots gone,
// the result can be neither hidden nor "..".
std::string SceneCollectionBundle::safeFileName(std::string_view text) {
    std::string replaced(text);
    std::replace(replaced.begin(), replaced.end(), '/', '-');
    std::replace(replaced.begin(), replaced.end(), ':', '-');
    std::string trimmed(trimWhitespaceAndNewlines(replaced));
    std::string_view rest = trimmed;
    while (rest.starts_with("."))
        rest.remove_prefix(1);
    std::string out(prefixOfCharacters(rest, 120));
    return out.empty() ? "Scene Collection" : out;
}

std::expected<SceneCollectionBundle::ExportReport, SceneCollectionBundle::BundleError>
SceneCollectionBundle::exportBundle(const SceneCollection& collection, std::string_view name,
                                    const fs::path& folder, const Resolver& resolve) {
    const std::string base = safeFileName(name);
    fs::path bundle = folder / fmt::format("{}.{}", base, fileExtension);
    std::error_code ec;
    // Looks at the link itself, so a dangling link also takes the name. "Show.divezuzscenes" is
    // followed by "Show 2.divezuzscenes".
    for (int i = 2; fs::exists(fs::symlink_status(bundle, ec)); ++i)
        bundle = folder / fmt::format("{} {}.{}", base, i, fileExtension);

    // Staged in the target folder itself, so the final rename stays on one file system. The
    // leading dot hides it and the UUID keeps simultaneous exports apart.
    const fs::path staging = folder / fmt::format(".{}.{}.tmp", base, Uuid::random().uuidString());
    fs::create_directories(staging / assetsFolder, ec);
    if (ec) return std::unexpected(fileSystemError(ec, staging));
    // Each failure after this point has to return through here, or the staging folder stays
    // behind. The removal has its own error code so that it cannot overwrite the one being
    // reported.
    auto abandon = [&](BundleError error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return std::unexpected(std::move(error));
    };

    Exporter exporter(staging / assetsFolder, resolve);
    Manifest manifest;
    // The name is stored as given, not as the file name, so an import gets back characters such as
    // "/".
    manifest.name = std::string(name);
    manifest.collection = collection;
    // Copies the media and rewrites the manifest's own copy of the collection; it has to run
    // before the manifest is encoded.
    mapFileRefs(manifest.collection,
                [&](const FileRef& ref, FileRefRole role) { return exporter.rewrite(ref, role); });

    auto bytes = AtomicFile::encode(toJson(manifest));
    if (!bytes) return abandon(BundleError{BundleError::Kind::encoding, {}, {}, bytes.error().json});
    {
        std::ofstream out(staging / manifestName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // Closed before the check, because buffered data may fail to reach the disk only at that
        // moment.
        out.close();
        if (!out)
            return abandon(
                fileSystemError(std::make_error_code(std::errc::io_error), staging / manifestName));
    }
    // The bundle appears under its real name only here, with media and manifest complete.
    fs::rename(staging, bundle, ec);
    if (ec) return abandon(fileSystemError(ec, bundle));

    exporter.report.bundleURL = bundle;
    return std::move(exporter.report);
}

std::expected<SceneCollectionBundle::Imported, SceneCollectionBundle::BundleError>
SceneCollectionBundle::importBundle(const fs::path& url, const fs::path& assetsDir) {
    std::error_code ec;
    if (!fs::exists(url, ec)) return std::unexpected(notABundle());
    const bool isFolder = fs::is_directory(url, ec);
    // References are relative to the bundle folder, or for a bare JSON file to the folder it lies
    // in; a plain file name has no parent and uses ".".
    const fs::path root = isFolder ? url : (url.has_parent_path() ? url.parent_path() : fs::path("."));
    const fs::path manifestFile = isFolder ? url / manifestName : url;

    auto text = readRegularFile(manifestFile);
    if (!text) return std::unexpected(notABundle());
    auto parsed = parseManifest(*text);
    if (!parsed) return std::unexpected(notABundle());

    fs::path named = url;
    // "Show.divezuzscenes/" has no file name because of its slash, so one step up finds it and the
    // stem is "Show". The last condition ends the loop at "/", which is its own parent.
    while (!named.has_filename() && named.has_parent_path() && named != named.parent_path())
        named = named.parent_path();
    std::string name = parsed->name.value_or(named.stem().string());

    Importer importer(root, assetsDir / Uuid::random().uuidString());
    mapFileRefs(parsed->collection, [&](const FileRef& ref) { return importer.rewrite(ref); });
    if (importer.error) {
        // Removes the files copied before the failure, so a failed import leaves no partial
        // folder.
        if (importer.created) fs::remove_all(importer.destination(), ec);
        return std::unexpected(std::move(*importer.error));
    }
    return Imported{std::move(parsed->collection), std::move(name)};
}

// Matches by text, without resolving paths: `assetsDir` has to be spelled as it was for
// importBundle, which stored its references under that spelling. Otherwise folders in use are
// listed as unused.
std::vector<fs::path>
SceneCollectionBundle::unusedAssetFolders(const fs::path& assetsDir,
                                          const std::vector<SceneCollection>& collections) {
    std::vector<std::string> paths;
    for (const SceneCollection& collection : collections)
        for (FileRef& ref : allFileRefs(collection))
            paths.push_back(std::move(ref.path));

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(assetsDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Only folders made by an import carry a UUID name; anything else the user put there stays.
        if (Uuid::parse(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());

    std::vector<fs::path> unused;
    for (const std::string& name : names) {
        const fs::path candidate = assetsDir / name;
        const std::string prefix = candidate.string() + "/";
        bool used = std::any_of(paths.begin(), paths.end(),
                                [&](const std::string& p) { return p.starts_with(prefix); });
        if (!used) unused.push_back(candidate);
    }
    return unused;
}

} // namespace divezuz
