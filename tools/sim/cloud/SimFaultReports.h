#pragma once

#include "SimCloud.h"
#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The issue report's two calls: the vehicle log folders on the dealer host
// ("/api/v1/app/device-log-paths": bearer, identity encoding and a signature
// over the empty text) and the fault-report task under the dealer proxy
// ("/sapi/v1/dapp/fault_report": the common query, the session headers in
// order, no signature, the body's members in order and of their types). A
// request that fails a check gets 400 with a "msg" naming it. Tasks are kept
// with the stages and archive of their run; sim_cloud prints them.
class SimFaultReports : public QObject {
    Q_OBJECT
public:
    static constexpr const char* pathsPath = "/api/v1/app/device-log-paths";
    static constexpr const char* reportPath = "/api/v1/app/zuv_proxy/sapi/v1/dapp/fault_report";

    static SimFaultReports& of(SimCloud& cloud);

    // The three demo folders: translated names, one with an empty name,
    // "sort_order" 3, absent and 1.
    static QByteArray demoPaths();

    enum class PathsAnswer {
        dataArray,        // {"data": [the demo paths]}
        dataObject,       // {"data": {}}
        html,             // an HTML page with 200
        status500,        // 500 {"msg": "internal error"}
        noId,             // an element without an integer "id"
        wrongTypes,       // "name" 5
        badTranslations,  // translation maps that are lists, or hold nulls and numbers
        slow,             // the demo paths after delayMs
        hang,             // never answered (until the cloud's held replies are released)
    };
    void scriptPaths(PathsAnswer answer, int delayMs = 0);

    enum class ReportAnswer {
        codeAsText,        // "code": "0"
        dataList,          // "data": []
        emptyTaskId,       // "task_id": ""
        numericPathElement,// "path_list": ["/a", 5]
        noCode,            // no "code", a task id
        noData,            // {"code": 0}
        lowerDoctype200,   // "  <!doctype html…" with 200
        upperDoctype200,   // "<!DOCTYPE html…" with 200
        status500Msg,      // 500 {"msg": "服务器内部错误"}
        status502Html,     // 502 gateway page
        businessCode,      // code 40010 with a "msg"
        late,              // the usual answer after delayMs
        refuse,            // the connection closes without a reply
        madeThenDropped,   // the task is made, then the connection closes without a reply
    };
    void scriptReport(ReportAnswer answer, int delayMs = 0);

    struct Task {
        QString taskId; // as answered (upper case, hyphens)
        QString sn;
        QByteArray body;
        QList<QByteArray> headerNames;
        QList<QPair<QString, QString>> query;
    };
    const QList<Task>& tasks() const { return _tasks; }
    // The msg of every 400 answered, in order.
    const QStringList& rejections() const { return _rejections; }
    void clear();

private:
    explicit SimFaultReports(SimCloud& cloud);
    SimReply paths(const SimRequest& r);
    SimReply report(const SimRequest& r);
    SimReply reject(const QString& check);
    QString checkReport(const SimRequest& r) const;
    void printProgress();

    SimCloud& _cloud;
    QList<QPair<PathsAnswer, int>> _pathsScript;
    QList<QPair<ReportAnswer, int>> _reportScript;
    QList<Task> _tasks;
    QStringList _rejections;
    QHash<QString, int> _printedStages;
    int _printedUploads = 0;
};
