#pragma once

#include "settings/motion/MotionModeParams.h"

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

// One parameter of the shown mode: title, subtitle, information button, the
// shown label, a 0..10 slider of whole steps and its two end texts.
class MotionParamCard : public QWidget {
    Q_OBJECT
public:
    MotionParamCard(motionparams::Param param, QWidget* parent = nullptr);

    motionparams::Param param() const { return _param; }
    // Shows a position without writing it back (a position between steps stays as it is).
    void showPosition(double position);
    void setSliderEnabled(bool enabled);
    void retranslate();
    QSlider* slider() const { return _slider; }
    QString labelText() const;
    QString title() const;
    // Left-end text, " / ", right-end text.
    QString infoText() const;

signals:
    void moved(motionparams::Param param, double position);
    void infoRequested(motionparams::Param param);

private:
    motionparams::Param _param;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _value = nullptr;
    QToolButton* _info = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _left = nullptr;
    QLabel* _right = nullptr;
};
