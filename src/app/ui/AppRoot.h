#pragma once

#include <QObject>
#include <memory>

class AppView;
class TokenHeartbeat;

// The root: shows the application view and, after its first frame and the
// restore of the session (which waits for that frame to ask the credential
// store), sets the login state and starts the token heartbeat, which runs
// until the root is disposed.
class AppRoot : public QObject {
    Q_OBJECT
public:
    explicit AppRoot(QObject* parent = nullptr);
    ~AppRoot() override;

    AppView* view() const { return _view.get(); }
    TokenHeartbeat* heartbeat() const { return _heartbeat.get(); }
    void show();

signals:
    // After the first frames: the login state is set and the page it leads
    // to is drawn, and what waited for them has started.
    void firstFrameDone();

private:
    void settleLoginState();
    void finishFramesAt(const QString& location);

    std::unique_ptr<TokenHeartbeat> _heartbeat;
    std::unique_ptr<AppView> _view;
    QString _lastPainted;
    bool _firstFrame = true;
    bool _loginStateSet = false;
    bool _framesPending = true;
};
