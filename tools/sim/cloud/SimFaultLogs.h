#pragma once

#include "SimCloud.h"
#include "core/Json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The tool's own log upload for issue reports, under the dealer proxy: the
// stage reports "/sapi/v1/dapp/fault_log_progress" and the file service
// "/sapi/v1/vexda/upload". Both check the request the way the cloud expects
// it (query and header order, no signature, the body's fields) and answer 400
// with a "msg" naming the first failed check. Stages are journaled per task
// id; each archive is kept (in memory, or also in a folder for sim_cloud).
class SimFaultLogs : public QObject {
    Q_OBJECT
public:
    static constexpr const char* progressPath = "/api/v1/app/zuv_proxy/sapi/v1/dapp/fault_log_progress";
    static constexpr const char* uploadPath = "/api/v1/app/zuv_proxy/sapi/v1/vexda/upload";

    static SimFaultLogs& of(SimCloud& cloud);

    struct Stage {
        QString type;
        qint64 progress = 0;
        QString status;
        QString total;
        Json logFiles; // the "log_files" list as sent
    };
    QList<Stage> stages(const QString& taskId) const { return _stages.value(taskId); }
    QStringList taskIds() const { return _taskOrder; }

    // The next times reports of one stage ("pack", 100) get this reply instead
    // (a status, a delay, or refuse for a connection closed without a reply).
    void failStage(const QString& type, int progress, SimReply reply, int times = 1);

    struct Upload {
        QString fileName;
        QByteArray archive;
        QString fileId; // what was answered ("" when the answer had none)
        QList<QPair<QString, QString>> query;
        QString storedAt; // sim_cloud: the file the archive was written to
    };
    const QList<Upload>& uploads() const { return _uploads; }

    enum class UploadAnswer {
        fileId,        // {"code":0,"data":{"file_id":"…"}}
        jsonAsText,    // the same object as a text/plain body
        noData,        // {"code":0,"msg":"ok"}
        numericFileId, // {"code":0,"data":{"file_id":12345}}
        nonObject,     // [1,2,3]
        status500,     // 500 {"code":500,"msg":"internal error"}
        codeOneOnly,   // {"code":1}
        refuse,        // the connection closed without a reply
    };
    // One-shot answers of the next uploads, in order; an accepted upload
    // is kept whatever is answered.
    void scriptUpload(UploadAnswer answer, int delayMs = 0, int times = 1);
    // The bodies of the next uploads wait this long unread once their head is
    // in (a stalled line), then are read as fast as they come; whatever is
    // answered comes once the body is in.
    void scriptStalledRead(int stallMs, int times = 1);

    // The msg of every 400 answered, in order.
    const QStringList& rejections() const { return _rejections; }

    // Also writes each archive into folder and prints its path, size and file id.
    void keepArchivesIn(const QString& folder);

    void clear();

private:
    explicit SimFaultLogs(SimCloud& cloud);
    SimReply progress(const SimRequest& r);
    SimReply upload(const SimRequest& r);
    SimReply reject(const QString& check);
    QString checkHeaders(const SimRequest& r, bool json) const;

    SimCloud& _cloud;
    QHash<QString, QList<Stage>> _stages;
    QStringList _taskOrder;
    QHash<QString, QList<SimReply>> _stageFaults; // "type/progress"
    struct Scripted {
        UploadAnswer answer;
        int delayMs;
    };
    QList<Scripted> _uploadScript;
    QList<int> _stalledReads;
    QList<Upload> _uploads;
    QStringList _rejections;
    QString _folder;
    int _fileSerial = 0;
};
