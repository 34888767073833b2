#pragma once

#include "core/StateNotifier.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/ui/AppShell.h"
class QLabel;
class QStackedLayout;
class QTranslator;

// The routed pages: "/" shows the home page; "/ota" is filled by the firmware
// page when it lands, until then it shows the frame's page title.
struct AppRoutes {
    using PageFactory = std::function<QWidget*()>;
    static PageFactory& homePage();
    static PageFactory& otaPage();
};

// The application window: title "Dravenly", the light theme, the router's
// current page (the login page alone, or a page inside the frame), the UI
// language with Qt's own texts of its standard controls and the font families
// of the language.
class AppView : public QWidget {
    Q_OBJECT
public:
    explicit AppView(QWidget* parent = nullptr);
    ~AppView() override;

    AppShell* shell() const { return _shell; }
    QWidget* currentPage() const { return _current; }
    // Above every page while the run does without a part a folder could not
    // take (the event queue, the log file); hidden otherwise.
    QLabel* startupNotice() const { return _startupNotice; }

signals:
    // After the first paint of each location.
    void locationPainted(const QString& location);

protected:
    bool event(QEvent* event) override;

private:
    void showLocation(const QString& location);
    void applyLanguage();
    void showStartupNotices();

    QStackedLayout* _stack = nullptr;
    QLabel* _startupNotice = nullptr;
    QPointer<AppShell> _shell;
    QPointer<QWidget> _login;
    QPointer<QWidget> _current;
    QList<QMetaObject::Connection> _retiredShellWatches;
    QString _location;
    bool _paintPending = false;
    std::unique_ptr<QTranslator> _qtTranslator;
    QString _themeStyleSheet;
    Subscription _trSub;
};
