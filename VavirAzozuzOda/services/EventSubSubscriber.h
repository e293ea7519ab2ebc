#pragma once
/// How the chat reader asks for the chat subscription of a welcomed EventSub session.

#include "VavirAzozuzOda/services/TwitchError.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace divezuz {

class TwitchClient;

/// Blocks a worker; gets the session id.
using EventSubSubscriber = std::function<std::expected<void, TwitchError>(const std::string& sessionID)>;

/// Subscribes `broadcasterID`'s chat as read by `userID` through `api`.
EventSubSubscriber chatSubscriber(std::shared_ptr<const TwitchClient> api, std::string broadcasterID,
                                  std::string userID);

} // namespace divezuz
