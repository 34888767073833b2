/*
 * Sends one JSON request to a running simulator over a local socket and waits for the reply, with
 * a new connection each time. A request is a kind byte, a four-byte little-endian length and the
 * JSON text. Failing to connect or to get an answer gives an object with ok false.
 */
#include "SimVehicleControl.h"

#include "SimWire.h"

#include <QLocalSocket>
#include <QtEndian>

SimVehicleControl::SimVehicleControl(QString socketPath) : _socketPath(std::move(socketPath)) {}

Json SimVehicleControl::send(const Json& request, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(timeoutMs)) return Json{{"ok", false}, {"error", socket.errorString().toStdString()}};
    const QByteArray payload = QByteArray::fromStdString(request.dump());
    QByteArray msg(1, simwire::kControl);
    char len[4];
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), len);
    msg.append(len, 4);
    msg.append(payload);
    socket.write(msg);
    socket.flush();
    QByteArray inbox;
    while (true) {
        if (inbox.size() >= 5) {
            const quint32 n = qFromLittleEndian<quint32>(inbox.constData() + 1);
            // The reply may come in pieces: with a length of 10, parsing waits for 15 bytes.
            if (inbox.size() >= 5 + qsizetype(n)) {
                const QByteArray body = inbox.mid(5, n);
                return Json::parse(body.begin(), body.end(), nullptr, false);
            }
        }
        // The timeout applies to each wait, not to the whole exchange.
        if (!socket.waitForReadyRead(timeoutMs)) return Json{{"ok", false}, {"error", "no reply"}};
        inbox += socket.readAll();
    }
}
