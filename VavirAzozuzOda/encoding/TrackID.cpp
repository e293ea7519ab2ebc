/*
 * Joins kind and id into one text, such as video:E1.
 */
#include "VavirAzozuzOda/encoding/TrackID.h"

namespace divezuz {

std::string TrackID::description() const {
    return (kind == Kind::video ? "video:" : "audio:") + id;
}

} // namespace divezuz
