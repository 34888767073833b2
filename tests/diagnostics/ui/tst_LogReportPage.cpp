// The issue report tab on screen against the simulated vehicle and cloud: the
// form's controls and rules, the wheel sheets, the dialogs, and screenshots
// of all of them in Chinese and English.
#include "../LogReportRig.h"
#include "ui/TabTestSetup.h"
#include "SimFaultReports.h"
#include "ui/NoticeTimeScale.h"
#include "ui/OpenDialogs.h"

#include "core/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/BottomSheet.h"
#include "diagnostics/LogReportCloud.h"
#include "diagnostics/PcLogUploadService.h"
#include "diagnostics/ui/FaultTimeSheet.h"
#include "diagnostics/ui/FaultTimeWheel.h"
#include "diagnostics/ui/LogReportPage.h"
#include "diagnostics/ui/LogReportSection.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

using Report = SimFaultReports::ReportAnswer;

class TestLogReportPage : public QObject {
    Q_OBJECT
    std::unique_ptr<AuthFlowRig> r;
    std::unique_ptr<logfixture::LogFolder> logs;
    std::unique_ptr<QWidget> window;
    LogReportPage* page = nullptr;

    void status(const char* tcpVersion) {
        Json s = SimVehicle::defaultStatus();
        s["tcp_version"] = tcpVersion;
        r->sim->pushStatus(kDemoSerial, s);
        QVERIFY(QTest::qWaitFor([&] {
            const auto& st = DealerClient::instance().latestStatus();
            return st && st->tcpVersion == QString::fromLatin1(tcpVersion);
        }, 3000));
    }
    void openPage() {
        window = std::make_unique<QWidget>();
        window->resize(900, 820);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        page = new LogReportPage(kDemoSerial, window.get());
        col->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void shoot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QTest::qWait(60);
        QVERIFY(w->grab().save(dir + "/logreport-" + name + ".png"));
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    BottomSheet* openSheet() {
        BottomSheet* found = nullptr;
        static_cast<void>(QTest::qWaitFor([&] {
            found = window->findChild<BottomSheet*>(QStringLiteral("bottomSheet"));
            return found && found->isVisible();
        }, 3000));
        return found;
    }
    QStringList labels(QWidget* w, const QString& name) const {
        QStringList out;
        for (QLabel* l : w->findChildren<QLabel*>(name))
            if (l->isVisibleTo(w)) out << l->text();
        return out;
    }
    void closeDialog(AppDialog* d) {
        if (d) d->accept();
        static_cast<void>(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));
    }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        r = std::make_unique<AuthFlowRig>();
        logs = std::make_unique<logfixture::LogFolder>();
        setUiLanguage("en", "US");
        QVERIFY(logreportrig::linkQuietDemo(*r));
        QVERIFY(r->login());
        logreportrig::uploadFrom(*logs);
    }
    void cleanup() {
        QVERIFY(logreportrig::uploadsDone());
        window.reset();
        r.reset();
        logs.reset();
    }

    void formRules() {
        status("1.0.3");
        openPage();
        QList<LogReportSection*> s = page->sections();
        QCOMPARE(s[0]->subtitleText(), kDemoSn);
        QVERIFY(!s[3]->content()->isVisibleTo(page));
        click(s[3]->header());
        QVERIFY(s[3]->content()->isVisibleTo(page));
        QVERIFY(page->typeBoxes()[0]->isChecked() && page->typeBoxes()[1]->isChecked());
        QVERIFY(!page->typeBoxes()[2]->isChecked());
        click(page->typeBoxes()[1]);
        click(page->typeBoxes()[0]); // the last type stays ticked
        QVERIFY(page->typeBoxes()[0]->isChecked());
        QCOMPARE(page->state().logTypeFlags(), 1);

        page->hoursSlider()->setValue(page->hoursSlider()->maximum());
        QCOMPARE(page->hoursHint()->text(), QStringLiteral("Fetch logs from 24 hour(s) before the fault"));

        // Blanks keep the button disabled; a paste stops at 400 units, not inside the emoji.
        QVERIFY(!page->submitButton()->isEnabled());
        page->descriptionField()->setPlainText(QStringLiteral("   "));
        QVERIFY(!page->submitButton()->isEnabled());
        const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x97");
        page->descriptionField()->setPlainText(QString(399, QLatin1Char('x')) + emoji);
        QCOMPARE(page->descriptionField()->toPlainText(), QString(399, QLatin1Char('x')));
        QCOMPARE(s[2]->subtitleText(), QStringLiteral("399/400"));
        page->descriptionField()->setPlainText(QString(398, QLatin1Char('x')) + emoji + QStringLiteral("yz"));
        QCOMPARE(page->descriptionField()->toPlainText(), QString(398, QLatin1Char('x')) + emoji);
        QCOMPARE(s[2]->subtitleText(), QStringLiteral("400/400"));
        QVERIFY(page->submitButton()->isEnabled());

        // Advanced: the paths, sorted, with their name fallbacks.
        click(page->typeBoxes()[2]);
        QVERIFY(QTest::qWaitFor([&] { return page->pathBoxes().size() == 3; }, 5000));
        QCOMPARE(labels(page->pathsArea(), "pathTitle"),
                 (QStringList{"/data/log/nav/perception", "Localization", "Planner"}));
        QCOMPARE(labels(page->pathsArea(), "pathLine"), (QStringList{"/data/log/nav/localization", "/data/log/nav/planner"}));
        for (QCheckBox* b : page->pathBoxes()) QVERIFY(b->isChecked());
        click(page->pathBoxes()[1]);
        QVERIFY(!page->pathBoxes()[1]->isChecked());
        QCOMPARE(page->state().selectedPaths().size(), 2);

        // A language change retranslates and keeps the form.
        setUiLanguage("zh", "CN");
        QCOMPARE(s[3]->titleText(), QStringLiteral("更多选项"));
        QCOMPARE(labels(page->pathsArea(), "pathTitle"), (QStringList{"/data/log/nav/perception", "定位", "路径规划"}));
        QVERIFY(!page->pathBoxes()[1]->isChecked());
        QCOMPARE(page->state().beforeHours(), 24);
        QCOMPARE(page->descriptionField()->toPlainText().size(), 400);
    }

    void sheetsKeepOrSetTheTime() {
        openPage();
        page->state().setFaultDateTime(QDateTime(QDate(2025, 1, 31), QTime(9, 40)));
        const QDateTime before = page->state().faultDateTime();
        click(page->dateBox());
        BottomSheet* sheet = openSheet();
        QVERIFY(sheet);
        auto* content = qobject_cast<FaultTimeSheet*>(sheet->content());
        QVERIFY(content);
        QCOMPARE(content->wheels().size(), 3);
        content->wheels()[1]->setFocus();
        QTest::keyClick(content->wheels()[1], Qt::Key_Down); // February
        QCOMPARE(content->wheels()[2]->items().size(), 28);
        QCOMPARE(content->wheels()[2]->currentIndex(), 27);
        // A tap outside the panel: nothing changes.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(QTest::qWaitFor([&] { return !window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")); }, 2000));
        QCOMPARE(page->state().faultDateTime(), before);

        click(page->dateBox());
        sheet = openSheet();
        content = qobject_cast<FaultTimeSheet*>(sheet->content());
        QTest::keyClick(content->wheels()[1], Qt::Key_Down);
        click(content->confirmButton());
        QVERIFY(QTest::qWaitFor([&] { return page->state().faultDateTime() != before; }, 2000));
        QCOMPARE(page->state().faultDateTime(), QDateTime(QDate(2025, 2, 28), QTime(9, 40)));
        QCOMPARE(page->dateBox()->text(), QStringLiteral("2025-02-28"));

        click(page->timeBox());
        sheet = openSheet();
        content = qobject_cast<FaultTimeSheet*>(sheet->content());
        QCOMPARE(content->wheels()[0]->items().size(), 24);
        QTest::keyClick(content->wheels()[0], Qt::Key_Down); // 10
        click(content->cancelButton());
        QVERIFY(QTest::qWaitFor([&] { return !window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")); }, 2000));
        QCOMPARE(page->timeBox()->text(), QStringLiteral("09:40"));
    }

    void screenshots_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void screenshots() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        setUiLanguage(language, country);
        NoticeTimeScale fast(0.05);
        status("1.0.3");
        openPage();
        page->state().setFaultDateTime(Clock::instance().localNow().addSecs(-3600));
        page->descriptionField()->setPlainText(language == "zh" ? QStringLiteral("车辆在门口停住，无法通过。") :
                                                                  QStringLiteral("Stopped at the doorway and would not pass."));
        click(page->sections()[3]->header());
        click(page->typeBoxes()[2]);
        QVERIFY(QTest::qWaitFor([&] { return page->pathBoxes().size() == 3; }, 5000));
        page->window()->resize(900, 1250);
        shoot(window.get(), language + "-form");
        page->window()->resize(900, 820);

        SimFaultReports::of(*r->cloud).scriptReport(Report::late, 1200);
        click(page->submitButton());
        QVERIFY(page->state().isSubmitting());
        QVERIFY(!page->submitButton()->isEnabled());
        shoot(window.get(), language + "-submitting");
        AppDialog* success = visibleAppDialog(QStringLiteral("reportSuccessDialog"));
        QVERIFY(success);
        const QString id = SimFaultReports::of(*r->cloud).tasks().last().taskId;
        QCOMPARE(labels(success, "taskIdBox"), QStringList{QStringLiteral("Task ID: ") + id});
        QCOMPARE(labels(success, "successDesc").size(), 1);
        shoot(success, language + "-success");
        closeDialog(success);
        QTRY_VERIFY(!page->state().isSubmitting());

        // Refused by the vehicle: the dialog without the device line.
        SimDealerAnswer refuse;
        refuse.code = 4;
        refuse.msg = QStringLiteral("busy");
        refuse.times = 1;
        r->sim->setDealerAnswer(QStringLiteral("control_report_task"), refuse);
        click(page->submitButton());
        success = visibleAppDialog(QStringLiteral("reportSuccessDialog"));
        QVERIFY(success);
        QVERIFY(labels(success, "successDesc").isEmpty());
        closeDialog(success);
        QTRY_VERIFY(!page->state().isSubmitting());

        SimCloudVehicle v = r->cloud->vehicles().first();
        v.bindStatus = 0;
        r->cloud->addVehicle(v);
        click(page->submitButton());
        AppDialog* notBound = visibleAppDialog(QStringLiteral("notBoundDialog"));
        QVERIFY(notBound);
        shoot(notBound, language + "-notbound");
        closeDialog(notBound);
        QTRY_VERIFY(!page->state().isSubmitting());

        click(page->dateBox());
        QVERIFY(openSheet());
        shoot(window.get(), language + "-datesheet");
        openSheet()->dismiss();
        QTRY_VERIFY(!window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")));
        click(page->timeBox());
        QVERIFY(openSheet());
        shoot(window.get(), language + "-timesheet");
        openSheet()->dismiss();
        QTRY_VERIFY(!window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")));
    }
};

QTEST_MAIN(TestLogReportPage)
#include "tst_LogReportPage.moc"
