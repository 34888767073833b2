#pragma once

#include "core/StateNotifier.h"

#include <QToolButton>

class QMenu;

// The rail's language button: the current language's native name; its menu
// lists the nine languages with flags and a check on the current one.
class LanguageMenu : public QToolButton {
    Q_OBJECT
public:
    explicit LanguageMenu(QWidget* parent = nullptr);
    QMenu* languageMenu() const { return _menu; }
    // Opens the menu beside the button, upward when the window has no room below.
    void openMenu();
    // The rows as the open menu shows them: native name, and whether checked.
    QList<QPair<QString, bool>> rows();
    // Chooses a row as the menu does.
    void choose(const QString& tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fillMenu();
    QMenu* _menu = nullptr;
    Subscription _localeSub;
    Subscription _translatorSub;
};
