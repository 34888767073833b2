/*
 * Turns an icon name into an image: shapes() gives the SVG elements, renderLineIcon() wraps them
 * in a root element that sets stroke and colour, and Qt's SVG renderer paints the result on a
 * transparent square. An element inherits the root's stroke of width 2 and its lack of fill unless
 * it says otherwise, so a line reaches 1 unit beyond its geometry. No image is kept here: each
 * render parses and paints anew. The list of first-frame icons only names combinations of icon,
 * colour and size.
 */
#include "core/ui/LineIcons.h"

#include "core/ui/AppTheme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
// Stroked shapes on a 24x24 grid; "currentColor" is replaced by the colour.
const char* shapes(IconName name) {
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added to IconName without a shape here.
    switch (name) {
    // The ring's radius of 9 plus half the stroke reaches 10 from the centre, so it covers 2 to 22
    // and leaves 2 units clear on each side. The dot is both filled and stroked, so its radius of
    // 0.6 is painted as 1.6, a little wider than the stem.
    case IconName::ErrorOutline:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v6"/><circle cx="12" cy="16.5" r="0.6" fill="currentColor"/>)";
    case IconName::Warning:
        return R"(<path d="M12 3 L22 20 H2 Z"/><path d="M12 9v5"/><circle cx="12" cy="17" r="0.6" fill="currentColor"/>)";
    case IconName::CheckCircle:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M7.5 12.5 l3 3 l6-6.5"/>)";
    case IconName::Language:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c3 3 3 15 0 18"/><path d="M12 3c-3 3-3 15 0 18"/>)";
    case IconName::ArrowDropDown:
        return R"(<path d="M7 10 l5 5 l5-5 Z" fill="currentColor"/>)";
    case IconName::Check:
        return R"(<path d="M5 12.5 l4.5 4.5 l9.5-10"/>)";
    case IconName::Person:
        return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/>)";
    case IconName::Logout:
        return R"(<path d="M10 4H5v16h5"/><path d="M14 8l4 4-4 4"/><path d="M18 12H9"/>)";
    // The large-arc flag takes the long way, 315 degrees clockwise from (19, 12) to (16.95, 7.05),
    // which leaves 45 degrees open beside the arrowhead. Restart is the mirror image of these
    // paths, so change the two together.
    case IconName::Refresh:
        return R"(<path d="M19 12a7 7 0 1 1-2.05-4.95"/><path d="M19 4v4.5h-4.5"/>)";
    case IconName::Devices:
        return R"(<rect x="3" y="5" width="13" height="10" rx="1"/><path d="M7 19h5"/><rect x="17" y="8" width="4" height="11" rx="1"/>)";
    case IconName::SystemUpdate:
        return R"(<rect x="6" y="2" width="12" height="20" rx="2"/><path d="M12 7v8"/><path d="M8.5 11.5 L12 15 l3.5-3.5"/>)";
    case IconName::Email:
        return R"(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>)";
    case IconName::Lock:
        return R"(<rect x="5" y="10" width="14" height="11" rx="2"/><path d="M8 10V7a4 4 0 0 1 8 0v3"/>)";
    // The lids run through (2, 12), (12, 5), (22, 12) and (12, 19). EyeOff repeats both elements
    // and adds a slash, so a change here belongs there too.
    case IconName::Eye:
        return R"(<path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)";
    case IconName::EyeOff:
        return R"(<path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/><path d="M4 4l16 16"/>)";
    case IconName::Flask:
        return R"(<path d="M9 3h6"/><path d="M10 3v6l-5 10a1.5 1.5 0 0 0 1.3 2h11.4a1.5 1.5 0 0 0 1.3-2l-5-10V3"/><path d="M7.5 15h9"/>)";
    case IconName::TapHand:
        return R"(<path d="M9 12V5a1.5 1.5 0 0 1 3 0v6"/><path d="M12 10.5a1.5 1.5 0 0 1 3 0v1.5"/><path d="M15 11.5a1.5 1.5 0 0 1 3 0V16a6 6 0 0 1-6 6h-1a5 5 0 0 1-4-2l-3-4a1.5 1.5 0 0 1 2.3-1.9L9 16"/>)";
    case IconName::Server:
        return R"(<rect x="3" y="4" width="18" height="7" rx="1.5"/><rect x="3" y="13" width="18" height="7" rx="1.5"/><circle cx="7" cy="7.5" r="0.8" fill="currentColor"/><circle cx="7" cy="16.5" r="0.8" fill="currentColor"/>)";
    case IconName::Close:
        return R"(<path d="M6 6l12 12"/><path d="M18 6L6 18"/>)";
    case IconName::Sparkle:
        return R"(<path d="M12 2l2.2 7.8L22 12l-7.8 2.2L12 22l-2.2-7.8L2 12l7.8-2.2z" fill="currentColor"/>)";
    case IconName::ArrowUpward:
        return R"(<path d="M12 20V5"/><path d="M6 11l6-6 6 6"/>)";
    case IconName::LockOpen:
        return R"(<rect x="5" y="10" width="14" height="11" rx="2"/><path d="M8 10V7a4 4 0 0 1 7.5-2"/>)";
    case IconName::SearchOff:
        return R"(<circle cx="10" cy="10" r="6"/><path d="M14.5 14.5L21 21"/><path d="M7.5 7.5l5 5"/><path d="M12.5 7.5l-5 5"/>)";
    case IconName::Block:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/>)";
    case IconName::Accessibility:
        return R"(<circle cx="12" cy="4.5" r="1.6" fill="currentColor"/><path d="M5 8.5l7 1.5 7-1.5"/><path d="M12 10v5"/><path d="M12 15l-3.5 6"/><path d="M12 15l3.5 6"/>)";
    case IconName::BluetoothConnected:
        return R"(<path d="M7 7l10 10-5 4V3l5 4L7 17"/><circle cx="4" cy="12" r="0.8" fill="currentColor"/><circle cx="20" cy="12" r="0.8" fill="currentColor"/>)";
    // SVG drops an arc whose end equals its start, so the ring is a large arc that ends 0.01 to
    // the right of where it began. It hangs under the stem, from y 16 to 20, centred near (12,
    // 18).
    case IconName::UsbOff:
        return R"(<path d="M12 3v13"/><path d="M9 6l3-3 3 3"/><path d="M12 16a2 2 0 1 0 0.01 0"/><path d="M12 11l-4-2V7"/><path d="M12 13l4-2V9"/><path d="M4 4l16 16"/>)";
    case IconName::Usb:
        return R"(<path d="M12 3v13"/><path d="M9 6l3-3 3 3"/><path d="M12 16a2 2 0 1 0 0.01 0"/><path d="M12 11l-4-2V7"/><path d="M12 13l4-2V9"/>)";
    // The second path is the first turned half round about (12, 12): (10, 14) becomes (14, 10). A
    // point moved in one needs its partner moved in the other.
    case IconName::Link:
        return R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>)";
    case IconName::TimerOff:
        return R"(<path d="M10 2h4"/><path d="M7.5 8.5a7 7 0 1 0 9.9 9.9"/><path d="M10.5 7.2A7 7 0 0 1 19 14"/><path d="M3 3l18 18"/>)";
    case IconName::PersonLock:
        return R"(<circle cx="10" cy="7" r="4"/><path d="M3 21c0-4 3-6.5 7-6.5 1 0 1.9 0.1 2.7 0.4"/><rect x="15" y="15" width="7" height="6" rx="1"/><path d="M16.5 15v-1.5a2 2 0 0 1 4 0V15"/>)";
    case IconName::Route:
        return R"(<circle cx="6" cy="19" r="2"/><circle cx="18" cy="5" r="2"/><path d="M8 19h8.5a3.5 3.5 0 0 0 0-7h-9a3.5 3.5 0 0 1 0-7H16"/>)";
    case IconName::Wifi:
        return R"(<path d="M2 8.5a15 15 0 0 1 20 0"/><path d="M5 12a10.5 10.5 0 0 1 14 0"/><path d="M8.5 15.5a5.5 5.5 0 0 1 7 0"/><circle cx="12" cy="19" r="0.8" fill="currentColor"/>)";
    case IconName::Cloud:
        return R"(<path d="M7 19h10a4.5 4.5 0 0 0 0.5-9 6 6 0 0 0-11.5 1.5A4 4 0 0 0 7 19z"/>)";
    case IconName::BatteryCharging:
        return R"(<rect x="7" y="4" width="10" height="18" rx="2"/><path d="M10 2h4"/><path d="M13 8l-3 5h4l-3 5"/>)";
    case IconName::Restart:
        return R"(<path d="M5 12a7 7 0 1 0 2.05-4.95"/><path d="M5 4v4.5h4.5"/>)";
    case IconName::ArrowForward:
        return R"(<path d="M4 12h15"/><path d="M13 6l6 6-6 6"/>)";
    case IconName::Sofa:
        return R"(<path d="M5 11V8a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v3"/><path d="M3 13a2 2 0 0 1 4 0v1h10v-1a2 2 0 0 1 4 0v4H3z"/><path d="M5 17v2"/><path d="M19 17v2"/>)";
    case IconName::Running:
        return R"(<circle cx="14" cy="4.5" r="1.8" fill="currentColor"/><path d="M9 8.5l4-1 2.5 3.5H19"/><path d="M13 7.5l-2 5 3 3v5"/><path d="M11 12.5l-2 4H5"/>)";
    case IconName::History:
        return R"(<path d="M4 12a8 8 0 1 0 2.3-5.6"/><path d="M4 4v4h4"/><path d="M12 8v4.5l3 2"/>)";
    case IconName::Save:
        return R"(<path d="M5 3h11l3 3v13a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2z"/><path d="M8 3v5h7V3"/><rect x="8" y="13" width="8" height="6" rx="1"/>)";
    case IconName::Lightbulb:
        return R"(<path d="M9 18h6"/><path d="M10 21h4"/><path d="M8.5 15a6 6 0 1 1 7 0c-.8.6-1.2 1.4-1.3 2.2h-4.4c-.1-.8-.5-1.6-1.3-2.2z"/>)";
    case IconName::Info:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><circle cx="12" cy="7.8" r="0.6" fill="currentColor"/>)";
    case IconName::WifiOff:
        return R"(<path d="M2 8.5a15 15 0 0 1 20 0"/><path d="M5 12a10.5 10.5 0 0 1 14 0"/><path d="M8.5 15.5a5.5 5.5 0 0 1 7 0"/><circle cx="12" cy="19" r="0.8" fill="currentColor"/><path d="M3 3l18 18"/>)";
    case IconName::Add:
        return R"(<path d="M12 5v14"/><path d="M5 12h14"/>)";
    case IconName::ChevronRight:
        return R"(<path d="M9 6l6 6-6 6"/>)";
    case IconName::Edit:
        return R"(<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>)";
    case IconName::Delete:
        return R"(<path d="M4 7h16"/><path d="M10 4h4"/><path d="M6 7l1 13h10l1-13"/><path d="M10 11v5"/><path d="M14 11v5"/>)";
    // The inner disc turns its stroke off to keep its radius at 4.5; the inherited stroke would
    // make it 5.5. RadioOff is the same ring alone, so switching between the two does not shift
    // the outline.
    case IconName::RadioOn:
        return R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4.5" fill="currentColor" stroke="none"/>)";
    case IconName::RadioOff:
        return R"(<circle cx="12" cy="12" r="9"/>)";
    case IconName::Note:
        return R"(<path d="M6 3h9l4 4v14H6z"/><path d="M14 3v5h5"/><path d="M9 13h7"/><path d="M9 17h5"/>)";
    case IconName::Play:
        return R"(<path d="M8 5v14l11-7z" fill="currentColor"/>)";
    // The large-arc flag makes the bulb: without it the arc of radius 4 between x 10 and 14 would
    // be a shallow curve. The bulb's centre lies at 14.8 + sqrt(16 - 4), about 18.3, so it ends
    // near 22.3, or 23.3 with the stroke.
    case IconName::Thermometer:
        return R"(<path d="M14 14.8V5a2 2 0 0 0-4 0v9.8a4 4 0 1 0 4 0z"/><path d="M12 9v7"/>)";
    case IconName::Clock:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)";
    case IconName::Repeat:
        return R"(<path d="M17 2l3 3-3 3"/><path d="M4 11V9a4 4 0 0 1 4-4h12"/><path d="M7 22l-3-3 3-3"/><path d="M20 13v2a4 4 0 0 1-4 4H4"/>)";
    case IconName::FilterOff:
        return R"(<path d="M3 4h18l-7 8.5V19l-4 2v-8.5z"/><path d="M3 3l18 18"/>)";
    case IconName::Diagnosis:
        return R"(<path d="M3 12h4l2.5-6 4 12 2.5-6H21"/>)";
    case IconName::ArrowBack:
        return R"(<path d="M20 12H5"/><path d="M11 6l-6 6 6 6"/>)";
    case IconName::Sensor:
        return R"(<circle cx="12" cy="12" r="2"/><path d="M8 8a5.5 5.5 0 0 0 0 8"/><path d="M16 8a5.5 5.5 0 0 1 0 8"/><path d="M5 5a10 10 0 0 0 0 14"/><path d="M19 5a10 10 0 0 1 0 14"/>)";
    case IconName::Ruler:
        return R"(<rect x="2" y="8" width="20" height="8" rx="1"/><path d="M6 8v3"/><path d="M10 8v4"/><path d="M14 8v3"/><path d="M18 8v4"/>)";
    case IconName::Speed:
        return R"(<path d="M4 18a9 9 0 1 1 16 0"/><path d="M12 14l4-5"/><circle cx="12" cy="14" r="1" fill="currentColor"/>)";
    // Each rail is broken where its knob sits, since the knobs are not filled and a line would
    // show through them. The first rail stops at 14 and resumes at 18, the edges of a ring of
    // radius 2 at x 16.
    case IconName::Tune:
        return R"(<path d="M4 6h10"/><path d="M18 6h2"/><circle cx="16" cy="6" r="2"/><path d="M4 12h2"/><path d="M10 12h10"/><circle cx="8" cy="12" r="2"/><path d="M4 18h10"/><path d="M18 18h2"/><circle cx="16" cy="18" r="2"/>)";
    case IconName::Bolt:
        return R"(<path d="M13 2L4 14h7l-1 8 9-12h-7z"/>)";
    case IconName::Balance:
        return R"(<path d="M12 3v18"/><path d="M7 21h10"/><path d="M4 7h16"/><path d="M6 7l-3 6a3 3 0 0 0 6 0z"/><path d="M18 7l-3 6a3 3 0 0 0 6 0z"/>)";
    case IconName::Shield:
        return R"(<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/>)";
    case IconName::Settings:
        return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3"/><path d="M12 19v3"/><path d="M2 12h3"/><path d="M19 12h3"/><path d="M4.9 4.9l2.1 2.1"/><path d="M17 17l2.1 2.1"/><path d="M4.9 19.1L7 17"/><path d="M17 7l2.1-2.1"/>)";
    case IconName::Remove:
        return R"(<path d="M5 12h14"/>)";
    case IconName::BrokenImage:
        return R"(<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="9.5" r="1.5"/><path d="M21 16l-5-5-8 8"/><path d="M3 3l18 18"/>)";
    // The cloud has no closing z, so its underside stays open for the arrow; CloudDone closes it.
    // The last arc spans sqrt(1 + 72.25), about 8.56, which is more than twice its radius of 4,
    // and SVG then enlarges the radius to fit.
    case IconName::CloudDownload:
        return R"(<path d="M7 18a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 9.5a4 4 0 0 1-1 8.5"/><path d="M12 11v9"/><path d="M9 17l3 3 3-3"/>)";
    case IconName::CloudDone:
        return R"(<path d="M7 19a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 10.5a4 4 0 0 1-1 8.5z"/><path d="M9 14.5l2 2 4-4"/>)";
    case IconName::Inventory:
        return R"(<rect x="3" y="4" width="18" height="5" rx="1"/><path d="M5 9v10a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V9"/><path d="M10 13h4"/>)";
    case IconName::Rocket:
        return R"(<path d="M12 2c3 2.5 4.5 6 4.5 10l-2 4h-5l-2-4C7.5 8 9 4.5 12 2z"/><circle cx="12" cy="9" r="1.5"/><path d="M9.5 16l-3 3 .5-4"/><path d="M14.5 16l3 3-.5-4"/><path d="M11 19h2v3h-2z"/>)";
    case IconName::Terminal:
        return R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M7 9l3 3-3 3"/><path d="M12 15h5"/>)";
    case IconName::Download:
        return R"(<path d="M12 4v11"/><path d="M7 10l5 5 5-5"/><path d="M5 20h14"/>)";
    case IconName::Inbox:
        return R"(<path d="M4 13l2.5-8h11L20 13v6a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z"/><path d="M4 13h4.5l1 2h5l1-2H20"/>)";
    case IconName::Chip:
        return R"(<rect x="6" y="6" width="12" height="12" rx="1.5"/><rect x="9.5" y="9.5" width="5" height="5"/><path d="M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4"/>)";
    // This and ExpandLess mirror each other about y 12 and share the box from 9 to 15, so swapping
    // one for the other does not shift the icon.
    case IconName::ExpandMore:
        return R"(<path d="M6 9l6 6 6-6"/>)";
    case IconName::ExpandLess:
        return R"(<path d="M6 15l6-6 6 6"/>)";
    case IconName::Search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5.5 5.5"/>)";
    case IconName::Cancel:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6M15 9l-6 6"/>)";
    case IconName::Sync:
        return R"(<path d="M19 12a7 7 0 0 1-12.2 4.7"/><path d="M5 12a7 7 0 0 1 12.2-4.7"/><path d="M17.5 3v4.5H13"/><path d="M6.5 21v-4.5H11"/>)";
    case IconName::Power:
        return R"(<path d="M12 3v9"/><path d="M6.6 6.6a7.5 7.5 0 1 0 10.8 0"/>)";
    case IconName::Timer:
        return R"(<circle cx="12" cy="13" r="8"/><path d="M12 9v4l2.5 2"/><path d="M10 2h4"/>)";
    }
    // Every enumerator has a case, so only a value cast from outside the enum gets here.
    return "";
}
} // namespace

QImage renderLineIcon(IconName name, const QColor& color, int size, qreal dpr) {
    // arg() has to come before replace(): the colour must reach both the root's stroke and the
    // fills inside the inserted shape. HexRgb writes #rrggbb, so the colour's alpha takes no part.
    // The shape text must stay within Latin-1.
    const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                                       R"(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">%1</svg>)")
                            .arg(QString::fromLatin1(shapes(name)))
                            .replace(QLatin1String("currentColor"), color.name(QColor::HexRgb));
    QSvgRenderer renderer(svg.toUtf8());
    // size counts logical pixels: 20 at a ratio of 1.5 gives a 30 x 30 image. With the ratio set
    // before painting starts, the painter still works in 0 to 20; without it the icon would fill
    // only 20 of the 30 pixels. The 24-unit grid shrinks to 20, so a stroke of 2 comes out 2.5
    // real pixels wide.
    QImage image(QSize(size, size) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and the shapes cover only some of them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Ended by hand so that no painter is still active on the image when it is returned.
    painter.end();
    return image;
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// An entry is one exact combination: bakedLineIcons() in Icons.cpp also keys by name, colour and
// size, where the same icon at another size is a different one.
const std::vector<FirstFrameIcon>& firstFrameLineIcons() {
    // The login page's fields: e-mail, password and its eye.
    static const std::vector<FirstFrameIcon> icons{{IconName::Email, appcolors::secondaryText, 20},
                                                 {IconName::Lock, appcolors::secondaryText, 20},
                                                 {IconName::Eye, appcolors::secondaryText, 20}};
    return icons;
}
