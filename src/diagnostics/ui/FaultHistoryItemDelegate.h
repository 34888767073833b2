#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

struct FaultCodeInfo;

// Draws one fault history record as the history item: on the record's
// background, a divider in a light tint of its colour above every row but the
// first; the history icon, the title, the level badge and "code: N"; the clock,
// the first-seen time and the "still active" tag or the resolved time; the
// occurrences when more than one. Texts that do not fit are elided. The
// footer row is left to the widget the view keeps on it.
class FaultHistoryItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row's text colour and background, by its catalogue row.
    struct Colors {
        QColor text;
        QColor background;
    };
    static Colors colorsOf(const FaultCodeInfo* info);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Sizes come from the fonts alone, never from a row's texts, so a list
    // of thousands is measured in a moment.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setFooterHeight(int height) { _footerHeight = height; }

    // What a row draws: each text as drawn (elided where it does not fit)
    // beside the text it stands for.
    struct DrawnText {
        QString drawn;
        QString full;
    };
    QList<DrawnText> drawnTexts(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    // Paints the row, or with no painter only lays it out; texts collects what it draws.
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, QList<DrawnText>* texts) const;
    struct Fonts {
        QFont base;
        QFont title;
        QFont text;
        QFont small;
        QFont badge;
        int line1 = 0; // icon, title, badge, code
        int line2 = 0; // times
        int line3 = 0; // occurrences
    };
    const Fonts& fontsFor(const QFont& base) const;

    mutable Fonts _fonts;
    mutable bool _haveFonts = false;
    int _footerHeight = 40;
};
