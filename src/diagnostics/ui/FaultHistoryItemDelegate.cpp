/*
 * Lays out and paints one fault record as two or three lines of icons, texts and tags. paint() and
 * drawnTexts() both run draw(), the first with a painter and the second with a list to fill, so
 * the texts it reports are laid out by the same steps as the painted ones. sizeHint() adds up the
 * line heights that fontsFor() keeps, and draw() moves down the row by those same heights, so a
 * change to the spacing of one must be made in the other too.
 */
#include "diagnostics/ui/FaultHistoryItemDelegate.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"
#include "diagnostics/FaultCodeTable.h"
#include "diagnostics/ui/FaultHistoryListModel.h"
#include "diagnostics/ui/FaultLevelBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// The item's margins and spacings.
constexpr int kMarginX = 14;
constexpr int kMarginY = 10;
constexpr int kLineGap = 5;
constexpr int kTopGap = 8;   // between the parts of the first line
constexpr int kTimeGap = 6;  // between the parts of the other lines
constexpr int kTitleIcon = 18;
constexpr int kSmallIcon = 14;
constexpr int kTagPaddingX = 5;
const QColor kCodeGrey{0x9E, 0x9E, 0x9E};

QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// One row's drawing; without a painter it only lays the row out and notes its texts.
struct Canvas {
    QPainter* p;
    QList<FaultHistoryItemDelegate::DrawnText>* texts;

    // Draws text left-aligned in a box of the line's height; returns its right edge.
    int text(const QFont& font, const QColor& color, int x, int y, int lineHeight, const QString& drawn, const QString& full) const {
        // Noted before the painter is looked at, so a layout-only pass collects the same entries
        // as a painting one.
        if (texts) texts->append({drawn, full});
        const int w = QFontMetrics(font).horizontalAdvance(drawn);
        if (p) {
            p->setFont(font);
            p->setPen(color);
            // The box is one pixel wider than the measured advance, to leave room for rounding;
            // the returned edge stays at x + w, so the layout doesn't shift.
            p->drawText(QRect(x, y, w + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, drawn);
        }
        return x + w;
    }
    void icon(IconName icon, const QColor& color, int size, int x, int y, int lineHeight) const {
        // Centres the icon in its line: a 14 pixel icon in a 20 pixel line starts 3 pixels down.
        if (p) p->drawPixmap(x, y + (lineHeight - size) / 2, iconPixmap(icon, color, size));
    }
    // A tag: its text centred in a rounded box, filled or outlined.
    void tag(const QRectF& box, const QFont& font, const QColor& color, const QBrush& fill, bool outlined, const QString& label) const {
        if (texts) texts->append({label, label});
        if (!p) return;
        p->setBrush(fill);
        p->setPen(outlined ? QPen(color, 1) : QPen(Qt::NoPen));
        p->drawRoundedRect(box, faultstyle::badgeRadius, faultstyle::badgeRadius);
        p->setFont(font);
        // Text takes its colour from the pen, and a filled box has just been drawn with no pen at
        // all, so the pen is set again before the label.
        p->setPen(color);
        p->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label);
    }
};
} // namespace

FaultHistoryItemDelegate::Colors FaultHistoryItemDelegate::colorsOf(const FaultCodeInfo* info) {
    switch (faultLevelOf(info)) {
    case FaultLevel::critical:
        if (faultIsAlert(info)) return {faultstyle::orange, QColor(0xFF, 0xF8, 0xF0)};
        return {faultstyle::red, QColor(0xFF, 0xF0, 0xF0)};
    case FaultLevel::info: return {faultstyle::blue, QColor(0xF0, 0xF6, 0xFF)};
    // Leaves the switch for the return below it, which also covers a level outside the listed
    // cases.
    case FaultLevel::warning: break;
    }
    return {QColor(0xE6, 0x7E, 0x00), QColor(0xFF, 0xFB, 0xF0)};
}

// Keeps one set of fonts and heights, for the last base font asked for. The returned reference is
// to that single set, so a call with another base font overwrites what an earlier caller still
// holds.
const FaultHistoryItemDelegate::Fonts& FaultHistoryItemDelegate::fontsFor(const QFont& base) const {
    // The flag is needed because a default QFont may equal the requested base while the heights
    // are still 0.
    if (_haveFonts && _fonts.base == base) return _fonts;
    Fonts f;
    f.base = base;
    f.title = sized(base, 14, QFont::Bold);
    f.text = sized(base, 12);
    f.small = sized(base, 11);
    f.badge = sized(base, faultstyle::badgePixelSize, QFont::DemiBold);
    const int title = QFontMetrics(f.title).height();
    const int text = QFontMetrics(f.text).height();
    const int small = QFontMetrics(f.small).height();
    const int badge = QFontMetrics(f.badge).height() + 2 * faultstyle::badgePaddingY;
    // The tallest part decides a line's height: a title of 17, a badge of 16 and a small text of
    // 13 leave the first line at the icon's 18.
    f.line1 = std::max({kTitleIcon, title, badge, small});
    // small + 2 is the height draw() gives the outlined active tag, so the tag fits in its line.
    f.line2 = std::max({kSmallIcon, text, small + 2});
    f.line3 = std::max(kSmallIcon, text);
    _fonts = f;
    _haveFonts = true;
    return _fonts;
}

QSize FaultHistoryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const FaultHistoryListModel*>(index.model());
    const FaultHistoryRecord* r = model ? model->record(index) : nullptr;
    // The footer has no record and takes the height set by setFooterHeight(); an index from
    // another kind of model ends here too.
    if (!r) return QSize(0, _footerHeight);
    const Fonts& f = fontsFor(option.font);
    // With line1 = 20 and line2 = 16 this gives 20 + 20 + 5 + 16 = 61; a repeated fault with line3
    // = 16 adds 21 and makes 82.
    int h = 2 * kMarginY + f.line1 + kLineGap + f.line2;
    if (r->count > 1) h += kLineGap + f.line3;
    return QSize(0, h);
}

void FaultHistoryItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    draw(p, option, index, nullptr);
}

// The result depends on option.rect and option.font as well as on the record, since the row's
// width decides what is elided.
QList<FaultHistoryItemDelegate::DrawnText> FaultHistoryItemDelegate::drawnTexts(const QStyleOptionViewItem& option,
                                                                                  const QModelIndex& index) const {
    QList<DrawnText> out;
    draw(nullptr, option, index, &out);
    return out;
}

void FaultHistoryItemDelegate::draw(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                                    QList<DrawnText>* texts) const {
    const auto* model = qobject_cast<const FaultHistoryListModel*>(index.model());
    const FaultHistoryRecord* r = model ? model->record(index) : nullptr;
    // Leaves before the painter's state is saved, so there is nothing to restore for the footer.
    if (!r) return;
    const Canvas canvas{p, texts};
    const Translator& t = translatorProvider().state();
    const Fonts& f = fontsFor(option.font);
    const Colors c = colorsOf(r->info);
    const QColor secondary = QColor::fromRgba(appcolors::secondaryText);
    const QRect rect = option.rect;

    if (p) {
        // Paired with the restore() at the end; a return added in between would leave the
        // painter's state changed for the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Later fills lie on top: the background first, then the selection's tint and its bar at
        // the left edge, then the divider.
        p->fillRect(rect, c.background);
        if (option.state & QStyle::State_Selected) {
            p->fillRect(rect, withAlpha(c.text, 0.10));
            p->fillRect(QRect(rect.left(), rect.top(), 3, rect.height()), c.text);
        }
        if (index.row() > 0) p->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), withAlpha(c.text, 0.2));
    }

    const QRect inner = rect.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
    // One past the last usable pixel, unlike QRect::right(), so widths can be subtracted directly.
    // A row of width 300 at 0 has inner.left() = 14 and right = 286.
    const int right = inner.left() + inner.width();

    // The first line: icon, title, badge, and "code: N" at the far right.
    int y = inner.top();
    int x = inner.left();
    canvas.icon(IconName::History, c.text, kTitleIcon, x, y, f.line1);
    x += kTitleIcon + kTopGap;
    const QString code = QStringLiteral("code: ") + QString::number(r->code);
    const QFontMetrics smallFm(f.small);
    const int codeW = smallFm.horizontalAdvance(code);
    // The code is placed from the right edge and before the title, because its width limits the
    // title's room. It also comes first in the collected texts.
    canvas.text(f.small, kCodeGrey, right - codeW, y, f.line1, code, code);
    const QString badgeText = t.translate(faultLevelLabelKey(r->info));
    const QFontMetrics badgeFm(f.badge);
    const int badgeW = badgeFm.horizontalAdvance(badgeText) + 2 * faultstyle::badgePaddingX;
    const int badgeH = badgeFm.height() + 2 * faultstyle::badgePaddingY;
    const QFontMetrics titleFm(f.title);
    // Only the title gives way on this line. With right = 286, codeW = 50, badgeW = 40 and x = 40,
    // the title gets 286 - 50 - 8 - 40 - 8 - 40 = 140 pixels.
    const int titleRoom = std::max(0, right - codeW - kTopGap - badgeW - kTopGap - x);
    const QString title = faultTitleText(t, r->code, r->info);
    x = canvas.text(f.title, c.text, x, y, f.line1, titleFm.elidedText(title, Qt::ElideRight, titleRoom), title) + kTopGap;
    canvas.tag(QRectF(x, y + (f.line1 - badgeH) / 2, badgeW, badgeH), f.badge, c.text, withAlpha(c.text, faultstyle::badgeTint), false,
               badgeText);

    // The second line: the first time, then the active tag or the resolved time.
    y += f.line1 + kLineGap;
    x = inner.left();
    canvas.icon(IconName::Clock, faultstyle::grey, kSmallIcon, x, y, f.line2);
    x += kSmallIcon + kTimeGap;
    const QFontMetrics textFm(f.text);
    const QString start = r->startTime ? faultstyle::replaced(tk::faultHistoryStart(t), QStringLiteral("{time}"), formatFaultTime(r->startTime))
                                       : QStringLiteral("--");
    // A record without an end time is still active, and its tag keeps its full width while the
    // start time is elided to fit.
    if (!r->endTime) {
        const QString active = tk::faultHistoryActive(t);
        const int tagW = smallFm.horizontalAdvance(active) + 2 * kTagPaddingX + 2;
        const QString shown = textFm.elidedText(start, Qt::ElideRight, std::max(0, right - x - kTimeGap - tagW));
        x = canvas.text(f.text, secondary, x, y, f.line2, shown, start) + kTimeGap;
        const int tagH = smallFm.height() + 2;
        // The half-pixel offset puts the one-pixel outline on pixel centres, so it stays sharp,
        // and the box is a pixel smaller to keep within tagW.
        canvas.tag(QRectF(x + 0.5, y + (f.line2 - tagH) / 2 + 0.5, tagW - 1, tagH - 1), f.small, c.text, Qt::NoBrush, true, active);
    } else {
        const QString arrow = QStringLiteral("→");
        const QString end = faultstyle::replaced(tk::faultHistoryEnd(t), QStringLiteral("{time}"), formatFaultTime(r->endTime));
        // Everything on the line but the two times: the arrow, the icon and the gaps after the
        // start time, the arrow and the icon. An arrow of 12 gives 12 + 6 + 14 + 6 + 6 = 44.
        const int fixed = textFm.horizontalAdvance(arrow) + kTimeGap + kSmallIcon + kTimeGap + kTimeGap;
        const int room = std::max(0, right - x - fixed);
        QString shownStart = start, shownEnd = end;
        // With room = 200, start = 120 and end = 130, the end is limited to max(100, 80) = 100.
        // With start = 60 and end = 180 it may take 140, and the start stays whole.
        if (textFm.horizontalAdvance(start) + textFm.horizontalAdvance(end) > room) {
            // The resolved time gives way first, down to half the room.
            shownEnd = textFm.elidedText(end, Qt::ElideRight, std::max(room / 2, room - textFm.horizontalAdvance(start)));
            // Measured from the shortened end, not from its limit, so pixels the elision left over
            // go to the start time.
            shownStart = textFm.elidedText(start, Qt::ElideRight, room - textFm.horizontalAdvance(shownEnd));
        }
        x = canvas.text(f.text, secondary, x, y, f.line2, shownStart, start) + kTimeGap;
        x = canvas.text(f.text, secondary, x, y, f.line2, arrow, arrow) + kTimeGap;
        canvas.icon(IconName::CheckCircle, faultstyle::green, kSmallIcon, x, y, f.line2);
        x += kSmallIcon + kTimeGap;
        canvas.text(f.text, secondary, x, y, f.line2, shownEnd, end);
    }

    // The third line, for a fault seen more than once.
    if (r->count > 1) {
        y += f.line2 + kLineGap;
        x = inner.left();
        canvas.icon(IconName::Repeat, faultstyle::grey, kSmallIcon, x, y, f.line3);
        x += kSmallIcon + kTimeGap;
        const QString count = faultstyle::replaced(tk::faultHistoryCount(t), QStringLiteral("{count}"), QString::number(r->count));
        canvas.text(f.text, secondary, x, y, f.line3, textFm.elidedText(count, Qt::ElideRight, std::max(0, right - x)), count);
    }
    if (p) p->restore();
}
