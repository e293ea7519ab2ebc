/*
 * Turns the stored cause of a failed import or export into one sentence, mostly by asking the
 * cause for its own message.
 */
#include "app/model/DocumentError.h"

#include <fmt/format.h>

namespace divezuz {

// std::visit needs a result for every alternative, so a new type in cause must get an overload
// here or the code will not compile.
std::string DocumentError::message() const {
    struct Describe {
        std::string operator()(const LibraryError& e) const { return e.message(); }
        std::string operator()(const SceneCollectionBundle::BundleError& e) const { return e.message(); }
        std::string operator()(const ProfileExportError& e) const { return e.message(); }
        std::string operator()(const FileError& e) const { return e.message(); }
        std::string operator()(const Unreadable& e) const {
            // Shows only the file name, not the whole path.
            return fmt::format("“{}” couldn’t be read: {}", e.path.filename().string(), e.reason.message());
        }
    };
    return std::visit(Describe{}, cause);
}

} // namespace divezuz
