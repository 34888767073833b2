#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

// One tool per profile: a lock file in the profile's folder, and a local
// socket through which a second start asks the running tool to come forward.
// A lock left by a tool that was killed is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        first,          // the lock is ours for the run
        alreadyRunning, // another live tool holds it
        unguarded,      // the lock cannot be made here (see problem)
    };

    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome acquire();
    const QString& problem() const { return _problem; }
    const QString& lockPath() const { return _lockPath; }
    const QString& serverName() const { return _serverName; }

    // The first tool: answers the requests of later starts.
    bool listen();
    // A later start: asks the first to come forward; true when it answered
    // within limit.
    QCoro::Task<bool> askFirstToShow(std::chrono::milliseconds limit);

signals:
    // A later start asked; the first tool's window should come forward.
    void showRequested();

private:
    QString _folder;
    QString _lockPath;
    QString _serverName;
    QString _problem;
    std::unique_ptr<QLockFile> _lock;
    QPointer<QLocalServer> _server;
};
