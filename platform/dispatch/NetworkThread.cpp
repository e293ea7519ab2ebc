/*
 * A work guard keeps `io_.run()` from returning while idle; destruction stops the context without
 * waiting for queued handlers, then joins.
 */
#include "platform/dispatch/NetworkThread.h"

#include "platform/dispatch/ThreadPolicy.h"

#include <string>

namespace divezuz {

NetworkThread::NetworkThread(std::string_view name) : guard_(boost::asio::make_work_guard(io_)) {
    thread_ = std::thread([this, label = std::string(name)] {
        setCurrentThreadName(label);
        io_.run();
    });
}

NetworkThread::~NetworkThread() {
    guard_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

} // namespace divezuz
