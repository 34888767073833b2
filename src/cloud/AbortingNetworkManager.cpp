#include "cloud/AbortingNetworkManager.h"

#include <QNetworkReply>
#include <QSet>

AbortingNetworkManager::~AbortingNetworkManager() {
    // A resumed coroutine may still start a request before it sees its owner
    // gone: abort until nothing new runs.
    QSet<QNetworkReply*> aborted;
    for (;;) {
        QNetworkReply* running = nullptr;
        for (QNetworkReply* r : findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
            if (!r->isFinished() && !aborted.contains(r)) {
                running = r;
                break;
            }
        }
        if (!running) break;
        aborted.insert(running);
        running->abort();
    }
}
