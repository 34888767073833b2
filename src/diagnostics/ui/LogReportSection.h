#pragma once

#include <QFrame>

class QLabel;

// A card of the issue report form: a header with the title, an optional
// small grey subtitle and an arrow, and the content under it while open. A
// click anywhere on the header asks to flip it (the form's state decides).
class LogReportSection : public QFrame {
    Q_OBJECT
public:
    LogReportSection(const QString& name, QWidget* content, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle); // empty: none
    void setExpanded(bool expanded);
    bool isExpanded() const { return _expanded; }
    QWidget* header() const { return _header; }
    QWidget* content() const { return _content; }
    QString titleText() const;
    QString subtitleText() const;

signals:
    void headerClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _header;
    QLabel* _title;
    QLabel* _subtitle;
    QLabel* _arrow;
    QWidget* _content;
    bool _expanded = true;
};
