/*
 * Turns the prefix of a slot user into its statistics label, so "rec:3" gives "record"; names
 * without a known prefix pass unchanged.
 */
#include "VavirAzozuzOda/session/EncoderStats.h"

namespace divezuz {

std::string userLabel(const std::string& user) {
    if (user.starts_with("dest:")) return "stream";
    if (user.starts_with("rec")) return "record";
    if (user.starts_with("replay")) return "replay";
    return user;
}

} // namespace divezuz
