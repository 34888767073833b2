/*
 * Keeps a value label centred over the handle of a horizontal slider. The label is outside the
 * layout and is positioned by hand in placeLabel, which also reserves the space above the slider.
 * Whatever can move the handle or resize the label leads there: value and range signals, new text,
 * resizing, showing, and style or font changes. The label's text isn't derived from the slider, so
 * the owner has to supply it through setValueText.
 */
#include "settings/common/ui/ValueSlider.h"

#include "core/ui/AppWidgets.h"
#include "core/ui/AppTheme.h"
#include "core/ui/WheelGuard.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kGap = 4;

// Only to reach the style option the handle is drawn from.
class HandleSlider : public QSlider {
public:
    using QSlider::QSlider;
    // The rectangle is in the slider's own coordinates. initStyleOption is protected in QSlider,
    // hence the subclass.
    QRect handle() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }
};
} // namespace

ValueSlider::ValueSlider(QWidget* parent) : QWidget(parent) {
    _slider = new HandleSlider(Qt::Horizontal, this);
    _label = appwidgets::plainLabel(this);
    _label->setObjectName(QStringLiteral("sliderLabel"));
    _label->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the label, so it can't take a press meant for what lies beneath
    // it.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 6px; padding: 2px 8px; font-weight: 600;")
                              .arg(QColor::fromRgba(appcolors::primary).name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_slider);
    wheelguard::ignoreWheelUnlessFocused(_slider);
    connect(_slider, &QSlider::valueChanged, this, &ValueSlider::placeLabel);
    connect(_slider, &QSlider::rangeChanged, this, &ValueSlider::placeLabel);
    placeLabel();
}

// A new text can change the label's width, so it has to be centred again. Text set directly on
// valueLabel() skips this step.
void ValueSlider::setValueText(const QString& text) {
    _label->setText(text);
    placeLabel();
}

QRect ValueSlider::handleRect() const {
    // The cast holds because the constructor always creates _slider as a HandleSlider; another
    // slider type there would break it.
    const QRect h = static_cast<HandleSlider*>(_slider)->handle();
    return h.translated(_slider->pos());
}

void ValueSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLabel();
}

void ValueSlider::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeLabel();
}

void ValueSlider::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) placeLabel();
}

void ValueSlider::placeLabel() {
    // Room above the slider for the label in its present font, and the slider
    // placed before the handle is measured.
    _label->adjustSize();
    const int top = _label->height() + kGap;
    // Margins are written only when the height has changed, which spares the layout a needless
    // invalidation on every slider step.
    if (layout()->contentsMargins().top() != top) layout()->setContentsMargins(0, top, 0, 0);
    layout()->activate();
    const QRect handle = handleRect();
    // Centres the label on the handle but keeps it inside the widget. With a width of 300 and a
    // label of 40, a handle centre of 8 gives -12, raised to 0, and a centre of 292 gives 272, cut
    // to 260. The inner max keeps the upper bound from falling below 0 when the label is wider
    // than the widget, since std::clamp needs ordered bounds.
    const int x = std::clamp(handle.center().x() - _label->width() / 2, 0, std::max(0, width() - _label->width()));
    _label->move(x, std::max(0, _slider->y() - kGap - _label->height()));
}
