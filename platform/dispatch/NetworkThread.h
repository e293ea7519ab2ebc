#pragma once
/// A named thread running one Boost.Asio I/O context until the process ends: every socket of one kind of
/// connection runs on it, so their handlers never race one another.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <string_view>
#include <thread>

namespace divezuz {

class NetworkThread {
public:
    /// Starts the thread under `name`; the context keeps running while it has nothing to do.
    explicit NetworkThread(std::string_view name);
    /// Stops the context and joins the thread.
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    boost::asio::io_context& io() { return io_; }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

} // namespace divezuz
