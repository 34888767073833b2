#pragma once

#include <QObject>
#include <memory>

class AppView;
class TokenHeartbeat;

// The root: shows the application view and, after its first frame, sets the
// login state from the restored session and starts the token heartbeat,
// which runs until the root is disposed.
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
    std::unique_ptr<TokenHeartbeat> _heartbeat;
    std::unique_ptr<AppView> _view;
    bool _firstFrame = true;
    bool _framesPending = true;
};
