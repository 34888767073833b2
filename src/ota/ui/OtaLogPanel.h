#pragma once

#include "ota/OtaFlashState.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

// The flash's step log on a dark panel: a header with the count, then one
// line per entry (time, level mark, translated message). Nothing while empty.
class OtaLogPanel : public QFrame {
    Q_OBJECT
public:
    explicit OtaLogPanel(const OtaFlashState& state, QWidget* parent = nullptr);
    // Appends what is new; a log that is not a continuation is drawn anew.
    void setState(const OtaFlashState& state);
    // To the last line, over 200 ms; nothing when the panel is not laid out.
    void scrollToEnd();

    int lineCount() const { return static_cast<int>(_shown.size()); }
    QString countText() const;
    // The time and message text of line i, as shown.
    QString lineText(int i) const;
    QScrollArea* scrollArea() const { return _scroll; }

    static QString timeText(const QDateTime& time);
    static QString markOf(OtaLogLevel level);

private:
    void addLine(const OtaLogEntry& entry);

    QLabel* _count = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _lines = nullptr;
    QList<OtaLogEntry> _shown;
    QList<QPair<QLabel*, QLabel*>> _labels;
    QPointer<QPropertyAnimation> _animation;
};
