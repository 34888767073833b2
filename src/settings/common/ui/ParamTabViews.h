#pragma once

#include "core/ui/Icons.h"

#include <QLabel>
#include <QWidget>

class QPushButton;
class SettingsBadge;

// The reading view of the parameter tabs: a centred progress circle above
// "paramReading".
class ParamReadingView : public QWidget {
    Q_OBJECT
public:
    explicit ParamReadingView(QWidget* parent = nullptr);
    void retranslate();

private:
    QLabel* _text = nullptr;
};

// A setting's card on a parameter tab: an icon tile, the title with its badge,
// the Adjust button at the right of the title row, the description below.
class ParamSettingCard : public QWidget {
    Q_OBJECT
public:
    ParamSettingCard(const QString& name, IconName icon, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& description, const QString& adjust);
    // An inactive Adjust button is grey and does nothing.
    void setAdjustActive(bool active);
    SettingsBadge* badge() const { return _badge; }
    QPushButton* adjustButton() const { return _adjust; }
    QString descriptionText() const;

signals:
    void adjustClicked();

private:
    void refreshAdjust();
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    SettingsBadge* _badge = nullptr;
    QPushButton* _adjust = nullptr;
    bool _active = true;
};

// Plain text cut to a number of lines, an ellipsis ending the last.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int lines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit(int width);
    QString _full;
    int _lines;
};
