#include "app/ui/AppView.h"

#include "core/ui/AppWidgets.h"
#include "TranslationKeys.h"
#include "app/Router.h"
#include "app/ui/AppShell.h"
#include "app/ui/LoginPage.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/StartupNotices.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"
#include "device/ui/HomePage.h"
#include "ota/ui/OtaPage.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QStackedLayout>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace {
// Dialogs over the whole window belong to the page that opened them: none of
// a session that ended may stay over the login page, or act. Hidden at once,
// deleted with the page; their awaiting steps see them gone.
void closeWindowDialogs(QWidget* window) {
    for (QDialog* d : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        d->hide();
        d->deleteLater();
    }
}
} // namespace

AppRoutes::PageFactory& AppRoutes::homePage() {
    static PageFactory f = [] { return new HomePage; };
    return f;
}

AppRoutes::PageFactory& AppRoutes::otaPage() {
    static PageFactory f = [] { return new OtaPage; };
    return f;
}

AppView::AppView(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Dravenly"));
    setObjectName(QStringLiteral("appView"));
    resize(1280, 800);
    setMinimumSize(960, 640);
    const AppTheme theme = buildAppTheme();
    // There is only the light theme, whatever the system's brightness.
    qApp->setPalette(theme.palette);
    _themeStyleSheet = theme.styleSheet; // set with the language's fonts
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _startupNotice = appwidgets::plainLabel(this);
    _startupNotice->setObjectName(QStringLiteral("startupNotice"));
    _startupNotice->setWordWrap(true);
    _startupNotice->setContentsMargins(16, 8, 16, 8);
    _startupNotice->setStyleSheet(QStringLiteral("QLabel#startupNotice { background: #F39C12; color: #1E1E1E; }"));
    _startupNotice->hide();
    column->addWidget(_startupNotice);
    auto* pages = new QWidget(this);
    column->addWidget(pages, 1);
    _stack = new QStackedLayout(pages);
    _stack->setContentsMargins(0, 0, 0, 0);

    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { applyLanguage(); });
    applyLanguage();

    Router& router = routerProvider();
    connect(&router, &Router::locationChanged, this, &AppView::showLocation);
    router.go(router.location()); // no explicit initial location: "/"
    showLocation(router.location());
}

AppView::~AppView() {
    // A frame still waiting for its deletion goes with the window's children.
    for (const QMetaObject::Connection& c : std::as_const(_retiredShellWatches)) disconnect(c);
}

void AppView::showLocation(const QString& location) {
    if (location == _location && _current) return;
    _location = location;
    if (location == QLatin1String("/login")) {
        // Leaving the frame disposes it with its state; the next login builds a new one.
        if (_shell) {
            _stack->removeWidget(_shell);
            closeWindowDialogs(this);
            // What the frame's steps open before it is gone goes too.
            _retiredShellWatches << connect(_shell, &QObject::destroyed, this, [this] { closeWindowDialogs(this); });
            _shell->deleteLater();
            _shell = nullptr;
        }
        if (!_login) {
            _login = new LoginPage(this);
            _stack->addWidget(_login);
        }
        _current = _login;
    } else {
        if (_login) {
            _stack->removeWidget(_login);
            closeWindowDialogs(this);
            _login->deleteLater();
            _login = nullptr;
        }
        if (!_shell) {
            _shell = new AppShell(this);
            _stack->addWidget(_shell);
        }
        QWidget* page = location == QLatin1String("/ota") ? AppRoutes::otaPage()() : AppRoutes::homePage()();
        _shell->setPage(page, location);
        _current = _shell;
    }
    _stack->setCurrentWidget(_current);
    _paintPending = true;
    update();
}

bool AppView::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Paint && _paintPending) {
        _paintPending = false;
        const QString location = _location;
        QTimer::singleShot(0, this, [this, location] {
            emit locationPainted(location);
            // The window icon waits until the first page is up: it is not needed to draw one.
            if (windowIcon().isNull())
                QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(appIconImage(256))); });
        });
    }
    return handled;
}

void AppView::showStartupNotices() {
    const Translator& t = translatorProvider().state();
    QStringList texts;
    for (const StartupNotice& n : startupNotices()) {
        const QString where = QDir::toNativeSeparators(n.folder);
        switch (n.kind) {
        case StartupNotice::Kind::queueInMemory:
            texts << tk::startupQueueInMemory(t).replace(QStringLiteral("{folder}"), where);
            break;
        case StartupNotice::Kind::logFileOff:
            texts << tk::startupLogFileOff(t).replace(QStringLiteral("{folder}"), where);
            break;
        case StartupNotice::Kind::queueFileSetAside:
            texts << tk::startupQueueFileSetAside(t).replace(QStringLiteral("{file}"), where);
            break;
        }
    }
    const QString shown = texts.join(QLatin1Char('\n'));
    if (shown == _startupNotice->text() && _startupNotice->isHidden() == shown.isEmpty()) return;
    _startupNotice->setText(shown);
    _startupNotice->setVisible(!shown.isEmpty());
    if (!shown.isEmpty()) SimpleLogger::warn(QStringLiteral("[App] 启动提示: ") + texts.join(QStringLiteral(" | ")));
}

void AppView::applyLanguage() {
    showStartupNotices();
    const Translator& t = translatorProvider().state();
    QFont f = qApp->font();
    f.setFamilies(fontFamiliesFor(t.tag()));
    qApp->setFont(f);
    qApp->setStyleSheet(_themeStyleSheet + fontFamilyRule(t.tag()));

    // Qt's own texts of its standard controls in the same language.
    const AppLocale& locale = localeProvider().state();
    const QLocale qlocale(locale.name());
    QLocale::setDefault(qlocale);
    if (_qtTranslator) qApp->removeTranslator(_qtTranslator.get());
    _qtTranslator = std::make_unique<QTranslator>();
    // Qt ships Traditional Chinese as zh_TW and Portuguese as pt_BR only.
    QStringList names{QStringLiteral("qtbase_") + locale.name(), QStringLiteral("qtbase_") + locale.language};
    if (locale.language == QLatin1String("zh") && locale.country == QLatin1String("HK")) names << QStringLiteral("qtbase_zh_TW");
    if (locale.language == QLatin1String("pt")) names << QStringLiteral("qtbase_pt_BR");
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = false;
    for (const QString& name : names) {
        if ((loaded = _qtTranslator->load(name, dir))) break;
    }
    if (loaded)
        qApp->installTranslator(_qtTranslator.get());
    else
        _qtTranslator.reset();
    setLocale(qlocale);
}
