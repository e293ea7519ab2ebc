#include "tests/support/NginxHttp.h"

#include "tests/support/Ports.h"

#include <fmt/format.h>
#include <unistd.h>

namespace divezuz::testing {

namespace fs = std::filesystem;

NginxHttp::NginxHttp(fs::path root, int ports) {
    const fs::path dir = dir_.path();
    fs::create_directories(dir / "logs");
    std::string listen;
    for (int i = 0; i < ports; ++i) {
        ports_.push_back(freeLoopbackPort());
        listen += fmt::format("    listen 127.0.0.1:{};\n", ports_.back());
    }
    std::string conf;
    if (::geteuid() == 0) conf += "user root;\n"; // the workers must read the test's own folder
    conf += fmt::format(
        "worker_processes 1;\npid {0}/nginx.pid;\nerror_log {0}/logs/error.log info;\ndaemon off;\n"
        "events {{ worker_connections 64; }}\n"
        "http {{\n  access_log {0}/logs/access.log;\n  include /etc/nginx/mime.types;\n"
        "  client_body_temp_path {0}/tmp; proxy_temp_path {0}/tmp; fastcgi_temp_path {0}/tmp;\n"
        "  uwsgi_temp_path {0}/tmp; scgi_temp_path {0}/tmp;\n"
        "  server {{\n{1}    root {2};\n    add_header Cache-Control no-store;\n  }}\n}}\n",
        dir.string(), listen, root.string());
    fs::create_directories(dir / "tmp");
    writeFile(dir / "nginx.conf", conf);
    process_ = std::make_unique<Process>(std::vector<std::string>{"nginx", "-p", dir.string(), "-e",
                                                                  (dir / "logs/error.log").string(), "-c",
                                                                  (dir / "nginx.conf").string()},
                                         std::map<std::string, std::string>{}, dir / "logs/stdout.log");
    for (auto port : ports_)
        if (!waitForLoopbackPort(port)) error_ = "nginx did not listen: " + readFile(dir / "logs/error.log");
}

NginxHttp::~NginxHttp() {
    if (process_) process_->stop(3, std::chrono::seconds(5)); // SIGQUIT: a graceful end
}

std::string NginxHttp::origin(int i) const {
    return fmt::format("http://127.0.0.1:{}", ports_.at(std::size_t(i)));
}

} // namespace divezuz::testing
