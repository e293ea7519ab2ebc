#pragma once
/// The key-store slots of the platforms' sign-in tokens: name-based identifiers in the program's own
/// namespace.

#include "platform/foundation/Uuid.h"

#include <string_view>

namespace divezuz {

enum class PlatformAccount;

namespace AccountKeyID {
/// Fixed forever: changing it would lose every stored sign-in.
inline constexpr Uuid nameSpace{Uuid::ByteArray{0x6B, 0x0E, 0x4C, 0x29, 0x8D, 0x53, 0x4A, 0x7F, 0x9C, 0x1B,
                                                0x25, 0xE8, 0x3D, 0x70, 0xA4, 0x16}};
/// Version 5 (SHA-1) of `name` in `nameSpace`.
Uuid uuid(std::string_view name);
/// The slot of "oauth.<platform>.<account>"; the token stores use the account "current".
Uuid token(PlatformAccount platform, std::string_view account);
} // namespace AccountKeyID

} // namespace divezuz
