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
    explicit StatusItem(QWidget* icon, QWidget* parent = nullptr);
    // valueColor none: the dark text colour.
    void setValue(const QString& value, std::optional<QColor> valueColor);
    void setLabel(const QString& label);
    QString valueText() const;
    QColor valueColor() const { return _valueColor; }

private:
    QLabel* _value = nullptr;
    QLabel* _label = nullptr;
    QColor _valueColor;
};
