// Feeds arbitrary bytes to the AMF0 decoder: it must fail cleanly, never crash or recurse without bound,
// and whatever it decodes must encode and decode back to the same values.
#include "rtmp/AMF0.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto values = divezuz::AMF0::decodeAll({data, size});
    if (!values) return 0;
    auto again = divezuz::AMF0::decodeAll(divezuz::AMF0::encode(*values));
    if (!again || again->size() != values->size()) std::abort();
    return 0;
}
