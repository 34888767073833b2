#pragma once

#include <functional>

class QWidget;

// A page's first read starts when the page is first shown, on the next turn of
// the event loop: after the frame that shows it and after the screen being
// built around it, so that the read's time limit never counts time in which
// the tool still holds the loop and cannot take the answer.
void startOnFirstShow(QWidget* page, std::function<void()> start);
