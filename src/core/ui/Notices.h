#pragma once

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <optional>

#include "core/ui/Icons.h"

#include <QFrame>
class QTimer;
class QWidget;

enum class NoticeKind { Error, Warning, Info, Success, PageError, Plain };

struct NoticeSpec {
    NoticeKind kind = NoticeKind::Info;
    QString message;
    int durationMs = 2000;
    QMargins margins;            // left, top (unused), right, bottom
    int width = 0;               // fixed width, centred; 0: between the margins
    QColor background;           // invalid: the default notice colours
    std::optional<IconName> icon;
    QPointer<QWidget> area;      // the margins count from its edges; none: the window's
};

// Marks a widget as a page's navigation (the rail, a screen's header); tab
// bars are navigation anyway.
inline constexpr char kNavigationProperty[] = "navigation";

// The notice queue of one top-level window: notices float at its bottom, one
// at a time; a new one waits until the visible one has gone. A notice never
// covers a shown pressable element (a button, a tab bar, an input control or
// list, a card, tile or row that shows the pointing hand): it rises above any
// that would lie under it, also when they move beneath it (a scroll), but
// never over the page's navigation; with no free band below that it stays at
// its foot.
class NoticeHost : public QObject {
    Q_OBJECT
public:
    static NoticeHost* of(QWidget* context); // the host of context's window, made on first use

    void enqueue(NoticeSpec noticeSpec);
    // Hides the visible notice with its closing animation; the queue goes on.
    void dismissCurrent();

    std::optional<NoticeSpec> current() const;
    int pending() const { return static_cast<int>(_queue.size()); }
    QFrame* currentWidget() const { return _widget; }

    // Tests shrink every duration (the notice times and the closing animation).
    static void setTimeScale(double scale);
    static double timeScale();
    static constexpr int closingMs = 150;

signals:
    void shown(const QString& message, NoticeKind kind, int durationMs);
    void hidden(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NoticeHost(QWidget* window);
    void showNext();
    void place();
    void finishClosing();

    QPointer<QWidget> _window;
    std::deque<NoticeSpec> _queue;
    std::optional<NoticeSpec> _current;
    QPointer<QFrame> _widget;
    QTimer* _timer = nullptr;
    bool _closing = false;
    bool _placePending = false;
};

// Where the toasts float; a notice of its own that should sit where they do uses these.
extern const QMargins toastMargins;

// The four toasts: red 3 s with an error icon, orange 2 s with a warning icon,
// teal 2 s without an icon, teal 2 s with a check. They never hide a visible
// notice. context is any widget of a shown page.
void showErrorToast(QWidget* context, const QString& message);
void showWarningToast(QWidget* context, const QString& message);
void showInfoToast(QWidget* context, const QString& message);
void showSuccessToast(QWidget* context, const QString& message);
// Cuts the visible notice short, then shows the message on red for 4 s,
// across the page (never the navigation rail beside it).
void showPageErrorSnackBar(QWidget* page, const QString& message);
// A plain notice of the given width in the default colours (it queues too).
void showPlainNotice(QWidget* context, const QString& message, int width, int durationMs);
