#pragma once
/// Whether an address lies on a network this computer is attached to: loopback, link-local, or the subnet
/// of one of its interfaces.

#include <string_view>

namespace divezuz::AttachedNetworks {

/// `address` is numeric IPv4 or IPv6 text (an IPv6 zone suffix is ignored); anything else is false.
bool contains(std::string_view address);

} // namespace divezuz::AttachedNetworks
