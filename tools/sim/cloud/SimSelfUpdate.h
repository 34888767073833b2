#pragma once

#include "SimCloud.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The tool's own update on the simulated dealer host: the signed GET
// "/api/v1/app/pc-packages/latest" and the installer download under
// "/downloads/". By default the latest version is the running build's, so
// nothing is offered.
class SimSelfUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr const char* latestPath = "/api/v1/app/pc-packages/latest";
    static constexpr const char* installerPath = "/downloads/Dravenly_setup.exe";

    static SimSelfUpdate& of(SimCloud& cloud);

    // The answer of the latest endpoint, as sent.
    void setLatestJson(QByteArray json) { _latest = std::move(json); }
    const QByteArray& latestJson() const { return _latest; }
    // Offers version with installer as its download (name, size and MD5 filled in).
    void offer(const QString& version, QByteArray installer, const QString& changelog = QString());
    void setInstaller(QByteArray bytes) { _installer = std::move(bytes); }
    const QByteArray& installer() const { return _installer; }
    QString installerUrl() const;

private:
    explicit SimSelfUpdate(SimCloud& cloud);
    SimCloud& _cloud;
    QByteArray _latest;
    QByteArray _installer;
};
