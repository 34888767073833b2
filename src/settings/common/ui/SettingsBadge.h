#pragma once

#include <QLabel>

// The small badges of the settings tabs and their pages: grey for the system
// default, amber for a changed value (a foot extension saved but not yet
// applied), green for an applied foot extension, and the green "default is
// set" badge of the parameter pages.
class SettingsBadge : public QLabel {
    Q_OBJECT
public:
    enum class Tone { grey, amber, green, defaultGreen, plainGrey };

    explicit SettingsBadge(QWidget* parent = nullptr);
    void setBadge(Tone tone, const QString& text);
    Tone tone() const { return _tone; }

    static QString styleOf(Tone tone);

private:
    Tone _tone = Tone::grey;
};
