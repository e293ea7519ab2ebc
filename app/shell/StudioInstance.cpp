#include "app/shell/StudioInstance.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/XdgDirs.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace divezuz::shell {

namespace {

/// How long a later start waits for the running studio to answer: it may be busy starting.
constexpr int answerLimitMs = 30000;
/// The lock is taken just before the socket listens; a start that comes in between waits this long.
constexpr int listenLimitMs = 10000;

const VTLog& log() {
    static const VTLog instance("shell");
    return instance;
}

QByteArray encode(const QStringList& arguments) {
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

StudioInstance::StudioInstance(std::filesystem::path dataFolder, QObject* parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)) {}

StudioInstance::~StudioInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_); // the kernel lets the lock go with the descriptor
}

std::filesystem::path StudioInstance::socketPath() const {
    // The user's runtime folder keeps other users out; the name tells one data folder from another.
    const auto name = "divezuz-" + std::to_string(std::hash<std::string>{}(dataFolder_.string())) + ".socket";
    if (auto runtime = xdg::runtimeDir()) return *runtime / name;
    return dataFolder_ / "instance.socket";
}

StudioInstance::Claim StudioInstance::claim(const QStringList& arguments, bool mayHold) {
    const auto lockPath = dataFolder_ / "instance.lock";
    // A start that only hands over leaves the user's folder as it is: no lock file, nobody running.
    if (!mayHold) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return Claim::nobodyRunning;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held ? handOver(arguments) : Claim::nobodyRunning;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dataFolder_, ignored);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Nothing to lock with: one studio too many beats none at all.
        log().error(fmt::format("The studio lock {} cannot be opened: {}", lockPath.string(),
                                std::system_category().message(errno)));
        listen();
        return Claim::first;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        listen();
        return Claim::first;
    }
    ::close(fd);
    return handOver(arguments);
}

void StudioInstance::listen() {
    const QString path = QString::fromStdString(socketPath().string());
    // Left behind by a studio that crashed: the lock says nobody listens on it any more.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        log().error(
            fmt::format("Later starts cannot reach this studio: {}", server_->errorString().toStdString()));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) return;
                const QJsonDocument message = QJsonDocument::fromJson(peer->readLine());
                QStringList arguments;
                for (const QJsonValue& value : message.array())
                    arguments.push_back(value.toString());
                peer->write("ok\n");
                peer->flush();
                emit argumentsReceived(arguments);
            });
        }
    });
}

StudioInstance::Claim StudioInstance::handOver(const QStringList& arguments) {
    QLocalSocket socket;
    const QString path = QString::fromStdString(socketPath().string());
    QDeadlineTimer listening(listenLimitMs);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(1000)) break;
        if (listening.hasExpired()) {
            log().error(fmt::format("The running studio does not answer at {}", path.toStdString()));
            return Claim::failed;
        }
        QThread::msleep(50);
    }
    socket.write(encode(arguments));
    QDeadlineTimer answered(answerLimitMs);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(answered.remainingTime())) || answered.hasExpired())
            break;
    }
    if (socket.readLine().trimmed() != "ok") {
        log().error("The running studio did not take the arguments");
        return Claim::failed;
    }
    return Claim::handedOver;
}

} // namespace divezuz::shell
