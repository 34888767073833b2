#pragma once

#include <QNetworkAccessManager>

// The network manager of a service whose replies coroutines await. Made a
// child of the service, it goes after the service's QPointers have turned
// null; it then aborts every unfinished reply, so each await resumes, finds
// its owner gone and ends. Qt alone would delete the replies unfinished and
// leave those coroutines suspended for ever.
class AbortingNetworkManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    ~AbortingNetworkManager() override;
};
