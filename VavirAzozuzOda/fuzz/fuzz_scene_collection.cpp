// Feeds arbitrary text to the scene collection reader: it must answer with a collection or an error,
// never crash or throw, and whatever it reads must save and read back to the same collection.
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto collection = divezuz::readSceneCollection({reinterpret_cast<const char*>(data), size});
    if (!collection) return 0;
    auto text = divezuz::writeSceneCollection(*collection);
    if (!text) std::abort();
    auto again = divezuz::readSceneCollection(*text);
    if (!again || *again != *collection) std::abort();
    return 0;
}
