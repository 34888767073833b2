#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

// A modal sheet that rises from the bottom of the window: an overlay over the
// whole window that dims it, with a panel of rounded top corners holding the
// content. A tap on the dimmed part or Esc closes it with no result; the
// content closes it through finish() (a result) or dismiss() (none). It also
// closes with no result when the widget that opened it goes.
//
// The panel is as wide as the window, at most maximumPanelWidth and centred,
// and as tall as the content wants, at most maximumHeightShare of the window.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumPanelWidth = 640;
    static constexpr double maximumHeightShare = 9.0 / 16.0;
    static constexpr int cornerRadius = 16;

    // The sheet sits in context's window; content becomes the panel's child.
    BottomSheet(QWidget* context, QWidget* content);

    QWidget* panel() const { return _panel; }
    QWidget* content() const { return _content; }
    bool isOpen() const { return _open; }

    // Close once; later calls do nothing.
    void finish(QVariant result);
    void dismiss();

signals:
    // result is nullopt when the sheet closed without one.
    void closed(std::optional<QVariant> result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend QCoro::Task<std::optional<QVariant>> showBottomSheet(QPointer<BottomSheet> sheet);
    void open();
    void close(std::optional<QVariant> result);
    void place();

    QWidget* _panel = nullptr;
    QWidget* _content = nullptr;
    QPointer<QWidget> _restoreFocus;
    bool _open = false;
    bool _done = false;
};

// Shows the sheet and resumes with its result when it closes (nullopt when it
// was dismissed or destroyed first). The sheet deletes itself after closing.
QCoro::Task<std::optional<QVariant>> showBottomSheet(QPointer<BottomSheet> sheet);
