#pragma once
/// One studio per data folder. The first start holds a lock beside the settings and listens on a
/// socket of the user's; a later start hands its arguments over that socket and ends. The lock is the
/// kernel's (flock), so a studio that crashed leaves nothing that blocks the next start.

#include <QObject>
#include <QStringList>

#include <filesystem>
#include <functional>

class QLocalServer;

namespace divezuz::shell {

class StudioInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        /// This process holds the studio's lock and listens for later starts.
        first,
        /// A running studio took the arguments.
        handedOver,
        /// No studio runs and this start may not become the one (it only hands over).
        nobodyRunning,
        /// A studio holds the lock but did not take the arguments.
        failed,
    };

    /// The lock and socket of the studio whose settings and documents live in `dataFolder`.
    explicit StudioInstance(std::filesystem::path dataFolder, QObject* parent = nullptr);
    ~StudioInstance() override;

    /// Takes the lock, or hands `arguments` (without the program's name) to the studio that has it.
    /// With `mayHold` false this start never becomes the running studio.
    Claim claim(const QStringList& arguments, bool mayHold = true);

    /// Where later starts connect.
    std::filesystem::path socketPath() const;

signals:
    /// A later start's arguments, on this thread's loop.
    void argumentsReceived(const QStringList& arguments);

private:
    void listen();
    Claim handOver(const QStringList& arguments);

    std::filesystem::path dataFolder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace divezuz::shell
