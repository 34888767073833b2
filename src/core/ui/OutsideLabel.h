#pragma once

#include <QLabel>

// The one way text from outside the tool (the vehicle, the cloud, an archive)
// reaches the screen: never rich text; line breaks, other control characters
// and bidirectional overrides written as the log writes them, so a hostile
// text can neither draw boxes nor reverse a line; cut with an ellipsis to the
// width the layout gives it (a wrapped label cuts only words too long for a
// line), the whole text of a line in its tooltip. Its size hint asks for the whole text,
// its minimum for a few letters, so a long text never pushes its neighbours off.
class OutsideLabel : public QLabel {
    Q_OBJECT
public:
    explicit OutsideLabel(QWidget* parent = nullptr);
    OutsideLabel(const QString& outside, QWidget* parent);

    void setOutsideText(const QString& outside);
    // A text of several lines (a change log): its line feeds break lines,
    // each line escaped as above; the label wraps.
    void setOutsideLines(const QString& outside);
    // The whole text as shown (escaped, not cut).
    const QString& outsideText() const { return _full; }
    // What QLabel::text() must hold now: the whole text, or its cut form.
    bool showsOwnCut() const;
    void setElideMode(Qt::TextElideMode mode);

    // Outside text for a place no label shows it in (a button, a list entry,
    // a line composed with the tool's own words): escaped as above.
    static QString escaped(const QString& outside);
    static QString escapedLines(const QString& outside);
    // A tooltip of outside text: escaped, and handed over so that text that
    // looks like markup is shown as written.
    static QString toolTipOf(const QString& outside);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void showEscaped(const QString& escapedText);
    QString cut() const;
    void showCut();

    QString _full;
    Qt::TextElideMode _mode = Qt::ElideRight;
    bool _ownTip = false;
};
