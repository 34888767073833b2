#pragma once

#include "diagnostics/FaultTimeWheels.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <optional>

class FaultTimeWheel;
class QPushButton;

// The content of the fault date and time sheets: a header with the title and
// the "取消" and "确认" buttons, a divider and the wheels. now is read once,
// when the sheet is made; the bounds follow from it.
class FaultTimeSheet : public QWidget {
    Q_OBJECT
public:
    enum class Kind { date, time };
    FaultTimeSheet(Kind kind, QDateTime now, QDateTime faultDateTime, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    // What "确认" gives.
    QDateTime result() const;
    QList<FaultTimeWheel*> wheels() const { return _wheels; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* confirmButton() const { return _confirm; }

    // Opens the sheet over context's window; none when cancelled or dismissed.
    static QCoro::Task<std::optional<QDateTime>> pick(QWidget* context, Kind kind, QDateTime now,
                                                      QDateTime faultDateTime);

private:
    void rebuild();

    Kind _kind;
    QDateTime _now;
    QDateTime _fault;
    faulttime::Date _date;
    faulttime::Time _time;
    QList<FaultTimeWheel*> _wheels;
    QPushButton* _cancel = nullptr;
    QPushButton* _confirm = nullptr;
};
