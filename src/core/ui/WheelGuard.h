#pragma once

class QWidget;

namespace wheelguard {

// A value control inside a scroll area takes the wheel only once it has the
// keyboard focus; until then the wheel goes on to the page, so scrolling past
// a slider never changes a setting. The control then takes focus by a click
// or Tab, never by the wheel. Focus that Qt moved there by itself (a page
// switch hid the focused widget) hands it neither the wheel nor the arrow
// keys: both go on to the page.
void ignoreWheelUnlessFocused(QWidget* control);

} // namespace wheelguard
