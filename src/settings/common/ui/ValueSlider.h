#pragma once

#include <QSlider>
#include <QWidget>

class QLabel;

// A horizontal slider of a parameter page with its value label riding over
// the handle. Inside the page's scroll area it takes the wheel only once it
// has the focus.
class ValueSlider : public QWidget {
    Q_OBJECT
public:
    explicit ValueSlider(QWidget* parent = nullptr);

    QSlider* slider() const { return _slider; }
    QLabel* valueLabel() const { return _label; }
    void setValueText(const QString& text);
    // The handle's place in this widget's coordinates.
    QRect handleRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeLabel();
    QSlider* _slider = nullptr;
    QLabel* _label = nullptr;
};
