#pragma once
// The simulated cloud and vehicle as the programs `scripts/run` starts
// (sim_cloud, sim_vehicle), each a child of the test that never outlives it:
// the tool under test reaches them only over sockets, as it reaches the real
// ones.

#include "SimVehicleControl.h"
#include "core/Json.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// sim_cloud on a free port; its console read as it prints.
class SimCloudProcess : public QObject {
public:
    SimCloudProcess();
    ~SimCloudProcess() override;
    // Started, its address and demo account read from the console.
    bool start(const QStringList& extraArgs = {});
    void stop();
    // A stopped process accepts connections but answers nothing.
    void pause();
    void resume();

    QString baseUrl;
    QString email;
    QString password;

    // Every whole line printed so far.
    const QStringList& lines() const { return _lines; }
    // The lines matching pattern.
    QStringList linesMatching(const QRegularExpression& pattern) const;

private:
    void readOutput();
    QProcess _p;
    QByteArray _partial;
    QStringList _lines;
};

// sim_vehicle on a socket of its own, its dealer service on a free port. The
// adb stand-in of this process (and of the children it starts) reaches it.
class SimVehicleProcess {
public:
    SimVehicleProcess();
    ~SimVehicleProcess();
    // Started and answering its control; DRAVENLY_SIM_VEHICLE points at it.
    bool start();
    void stop();

    // A control op on the given vehicle; {"ok": false, ...} when unreachable.
    Json send(Json request, const QString& serial = QString()) const;
    quint16 dealerPort() const { return _dealerPort; }
    QString socketPath() const;
    // The codes "shell auth" was sent, in order.
    QStringList codesSent() const;

private:
    QTemporaryDir _dir;
    QProcess _p;
    quint16 _dealerPort = 0;
    QByteArray _previousSocket;
    bool _hadPreviousSocket = false;
};
