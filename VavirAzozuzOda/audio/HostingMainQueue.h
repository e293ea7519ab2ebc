#pragma once
/// The main queue the plug-in hosting code posts load results and retirements to. The application
/// installs its own at launch; until then a queue on a thread of its own stands in.

#include "platform/dispatch/MainQueue.h"

namespace divezuz::HostingMainQueue {

MainQueue& get();
/// Not owned; must outlive every hosted unit. Pass nullptr to return to the stand-in.
void set(MainQueue* queue);

} // namespace divezuz::HostingMainQueue
