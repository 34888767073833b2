#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QLabel;

// A centred column: an icon (or any small element in its place), the value
// in semi-bold, the label small and grey.
class StatusItem : public QWidget {
    Q_OBJECT
public:
    StatusItem(QWidget* icon, const QString& value, std::optional<QColor> valueColor, const QString& label,
               QWidget* parent = nullptr);
    QString valueText() const;
    QColor valueColor() const { return _valueColor; }

private:
    QLabel* _value = nullptr;
    QColor _valueColor;
};
