#pragma once

class QWidget;

namespace wheelguard {

// A value control inside a scroll area takes the wheel only once it has the
// keyboard focus; until then the wheel goes on to the page, so scrolling past
// a slider never changes a setting. The control then takes focus by a click
// or Tab, never by the wheel.
void ignoreWheelUnlessFocused(QWidget* control);

} // namespace wheelguard
