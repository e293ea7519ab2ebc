#include "platform/discovery/AttachedNetworks.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string>

namespace divezuz::AttachedNetworks {

namespace {

bool sameSubnet(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* mask, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if ((a[i] & mask[i]) != (b[i] & mask[i])) return false;
    return true;
}

} // namespace

bool contains(std::string_view address) {
    std::string text(address.substr(0, address.find('%')));
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = inet_pton(AF_INET, text.c_str(), &v4) == 1;
    const bool isV6 = !isV4 && inet_pton(AF_INET6, text.c_str(), &v6) == 1;
    if (!isV4 && !isV6) return false;
    if (isV6 && IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return contains(inet_ntoa(v4));
    }
    if (isV4) {
        const std::uint32_t host = ntohl(v4.s_addr);
        if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) return true; // loopback, 169.254/16
    } else if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) {
        return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask) continue;
        if (isV4 && i->ifa_addr->sa_family == AF_INET) {
            auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            auto* m = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
            found = sameSubnet(reinterpret_cast<const std::uint8_t*>(&a->sin_addr),
                               reinterpret_cast<const std::uint8_t*>(&v4),
                               reinterpret_cast<const std::uint8_t*>(&m->sin_addr), 4);
        } else if (isV6 && i->ifa_addr->sa_family == AF_INET6) {
            auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            auto* m = reinterpret_cast<const sockaddr_in6*>(i->ifa_netmask);
            found = sameSubnet(a->sin6_addr.s6_addr, v6.s6_addr, m->sin6_addr.s6_addr, 16);
        }
    }
    freeifaddrs(list);
    return found;
}

} // namespace divezuz::AttachedNetworks
