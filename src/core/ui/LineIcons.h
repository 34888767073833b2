#pragma once

#include "core/ui/Icons.h"

#include <QImage>

#include <vector>

// A line icon drawn from its SVG shape in one colour, size x size logical
// pixels at the given pixel ratio: what the tool shows, and what the build
// bakes for the first frames.
QImage renderLineIcon(IconName name, const QColor& color, int size, qreal dpr = 1.0);

struct FirstFrameIcon {
    IconName name;
    QRgb color;
    int size;
};

// The line icons the first frames draw, which the build bakes as raw pixels.
const std::vector<FirstFrameIcon>& firstFrameLineIcons();
