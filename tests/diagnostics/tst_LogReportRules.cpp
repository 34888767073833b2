// The issue report's pure rules: the cloud's path records, the fault-report
// reply checks, the description cap and the wheel bounds for an injected now.
#include "diagnostics/DeviceLogPath.h"
#include "diagnostics/FaultReportTask.h"
#include "diagnostics/FaultTimeWheels.h"
#include "diagnostics/LogReportPageState.h"

#include <QtTest>

// The current row's value where QFETCH's declaration cannot stand.
#define FETCHED(Type, name) (*static_cast<Type*>(QTest::qData(#name, ::qMetaTypeId<std::remove_cv_t<Type>>())))

using namespace faulttime;

namespace {

// Feeds parsers, formatters and date arithmetic with literal replies and a given "now", so the
// results depend on neither a network nor the system clock. Reply bodies go through
// devicelogpaths::parseReply or, wrapped by response(), through faultreport::parseReply, and
// outcome() turns whichever result or exception comes back into one comparable string. The wheel
// tests pass the current time as an argument and check the limits together with the selection
// lowered to fit them. Most cases are table rows, so a new case usually means a new row in a _data
// function.
QDateTime at(int y, int mo, int d, int h = 12, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// Keeps the list's own order, so comparing the result checks the sorting as well as which records
// came through.
QStringList ids(const QList<DeviceLogPath>& paths) {
    QStringList out;
    for (const DeviceLogPath& p : paths) out << QString::number(p.id);
    return out;
}

// The defaults describe a successful JSON reply, so a test names only what it varies. Content-Type
// is the single header set.
HttpResponse response(const QByteArray& body, const QByteArray& type = "application/json", int status = 200) {
    HttpResponse r;
    r.status = status;
    r.headers = {{QStringLiteral("Content-Type"), QString::fromLatin1(type)}};
    r.body = body;
    return r;
}

// What the reply checks make of a body: "task:<id>", "business:<code>:<msg>",
// "http:<text>", or "other:<what>".
QString outcome(const HttpResponse& r) {
    // Handlers are tried from top to bottom, so std::exception has to stay last: placed earlier it
    // would also take the more specific types derived from it, and their rows would read "other:".
    try {
        return QStringLiteral("task:") + faultreport::parseReply(r, HttpRequest{}).taskId;
    } catch (const ServerBusinessError& e) {
        // The code is filled in before the message, so a message that happens to contain something
        // like %1 is not taken for a placeholder.
        return QStringLiteral("business:%1:%2").arg(e.code()).arg(e.msg());
    } catch (const HttpError& e) {
        return QStringLiteral("http:") + faultreport::httpErrorText(e);
    } catch (const std::exception& e) {
        return QStringLiteral("other:") + QString::fromUtf8(e.what());
    }
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data adds. The two
// are tied only by that name and by the column names, which are looked up as strings at run time.
class TestLogReportRules : public QObject {
    Q_OBJECT

private slots:
    // A missing sort_order sorts as 0: in the first row id 0 comes before order 1, and in the last
    // row ids 5 and 4 come after order -1. Those two are equal and stay in reply order, so the
    // sort has to be stable.
    void replyForms_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids"); // in their sorted order
        const QByteArray list = R"([{"id":3,"sort_order":3},{"id":0},{"id":1,"sort_order":1}])";
        QTest::newRow("array") << list << QStringList{"0", "1", "3"};
        QTest::newRow("object with data") << QByteArray("{\"data\":" + list + "}") << QStringList{"0", "1", "3"};
        // A body that holds no list gives an empty result and no exception, unlike a list with a
        // malformed element, which strictFields covers.
        QTest::newRow("data is an object") << QByteArray(R"({"data":{}})") << QStringList{};
        QTest::newRow("html page") << QByteArray("<html><body>x</body></html>") << QStringList{};
        QTest::newRow("equal orders keep theirs") << QByteArray(R"([{"id":5},{"id":4},{"id":6,"sort_order":-1}])")
                                                   << QStringList{"6", "5", "4"};
    }
    void replyForms() {
        QFETCH(QByteArray, body);
        // QFETCH would declare a local variable called ids and hide the ids() helper called in
        // this same statement.
        QCOMPARE(ids(devicelogpaths::parseReply(body)), FETCHED(QStringList, ids));
    }

    void strictFields_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("no id") << QByteArray(R"({"path":"/a"})");
        QTest::newRow("id as text") << QByteArray(R"({"id":"1"})");
        // The JSON type decides, not the value: 1.0 equals 1 but is a real number, so it is
        // refused as an id.
        QTest::newRow("id real") << QByteArray(R"({"id":1.0})");
        QTest::newRow("name a number") << QByteArray(R"({"id":1,"name":5})");
        QTest::newRow("path a list") << QByteArray(R"({"id":1,"path":[]})");
        QTest::newRow("description a bool") << QByteArray(R"({"id":1,"description":true})");
        QTest::newRow("sort_order real") << QByteArray(R"({"id":1,"sort_order":1.5})");
        QTest::newRow("element not an object") << QByteArray(R"("a")");
    }
    void strictFields() {
        QFETCH(QByteArray, element);
        // The valid record in front shows that one bad element fails the whole reply; it is not
        // skipped with the rest kept.
        QVERIFY_THROWS_EXCEPTION(DeviceLogPathError, devicelogpaths::parseReply("[{\"id\":9}," + element + "]"));
    }

    // A name is looked up in the requested language, then in "en", then in the plain field, and an
    // empty text counts as absent at each step. For record 2 and "it" there is no entry and "en"
    // is null, which reads as empty, so "Raw2" is returned.
    void namesAndTranslations() {
        const QList<DeviceLogPath> p = devicelogpaths::parseReply(
            R"([{"id":1,"name":"Raw","path":"/a","description":null,"name_translations":{"zh":"原","de":"","en":"Eng"},)"
            R"("description_translations":["x"]},)"
            R"({"id":2,"name":"Raw2","name_translations":{"en":null,"zh":7},"description":"Plain","description_translations":{"fr":""}}])");
        // QCOMPARE leaves the function when it fails, so the indexing below does not run on a
        // shorter list.
        QCOMPARE(p.size(), 2);
        QCOMPARE(p[0].localizedName(QStringLiteral("zh")), QStringLiteral("原"));
        QCOMPARE(p[0].localizedName(QStringLiteral("de")), QStringLiteral("Eng")); // empty: the "en" one
        QCOMPARE(p[0].localizedName(QStringLiteral("fr")), QStringLiteral("Eng"));
        // A null description without usable translations stays nullopt, while the missing path at
        // the end of this test becomes an empty string.
        QCOMPARE(p[0].localizedDescription(QStringLiteral("en")), std::nullopt);
        QVERIFY(p[0].descriptionTranslations.isEmpty()); // not an object
        QCOMPARE(p[1].localizedName(QStringLiteral("zh")), QStringLiteral("7"));  // values as text
        QCOMPARE(p[1].localizedName(QStringLiteral("it")), QStringLiteral("Raw2")); // "en" is null: ""
        QCOMPARE(p[1].localizedDescription(QStringLiteral("fr")), std::optional<QString>(QStringLiteral("Plain")));
        QCOMPARE(p[1].path, QString());
    }

    // The outcome column uses the text forms of outcome(). An expected value ending in a colon is
    // compared only as a prefix, which leaves the message after it open.
    void faultReportReplies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        const QByteArray json = "application/json";
        QTest::newRow("ok") << QByteArray(R"({"code":0,"data":{"task_id":"AB-CD","path_list":["/a"]}})") << json << 200
                            << "task:AB-CD";
        // A missing code counts as success, just like code 0.
        QTest::newRow("no code") << QByteArray(R"({"data":{"task_id":"t1"}})") << json << 200 << "task:t1";
        // The body is parsed as JSON although the header says text/plain.
        QTest::newRow("json as text") << QByteArray(R"({"code":0,"data":{"task_id":"t2"}})")
                                      << QByteArray("text/plain") << 200 << "task:t2";
        // A path_list that is no list at all is tolerated, whereas a list holding a number is a
        // type error in wrongShapesAreTypeErrors.
        QTest::newRow("path_list not a list") << QByteArray(R"({"code":0,"data":{"task_id":"t3","path_list":"x"}})")
                                              << json << 200 << "task:t3";
        QTest::newRow("not bound") << QByteArray(R"({"code":116093,"msg":"not bound"})") << json << 200
                                   << "business:116093:not bound";
        QTest::newRow("code without msg") << QByteArray(R"({"code":7})") << json << 200 << "business:7:";
        QTest::newRow("empty data") << QByteArray(R"({"code":0,"data":{}})") << json << 200
                                    << "other:服务端未返回 task_id";
        // Null data is treated like an empty object: both end in the message about the absent
        // task_id, not in a type error.
        QTest::newRow("null data") << QByteArray(R"({"code":0,"data":null})") << json << 200
                                   << "other:服务端未返回 task_id";
        // Leading blanks and line ends are skipped before the doctype is looked for, and the page
        // counts as a gateway error even with status 200.
        QTest::newRow("lower doctype") << QByteArray("  \n<!doctype html><html></html>") << QByteArray("text/html") << 200
                                       << "http:网关错误 (status=200)";
        QTest::newRow("upper doctype") << QByteArray("<!DOCTYPE html><html></html>") << QByteArray("text/html") << 200
                                       << "other:";
    }
    void faultReportReplies() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        // The leading :: is needed because the fetched local variable outcome hides the function
        // of the same name.
        const QString got = ::outcome(response(body, type, status));
        if (outcome.endsWith(QLatin1Char(':'))) QVERIFY2(got.startsWith(outcome), qPrintable(got));
        else QCOMPARE(got, outcome);
    }

    // Values are not converted to the expected type: the text "0" is not accepted as code 0, nor
    // the number 5 as a task_id. These cases raise json::TypeError, which sets them apart from a
    // well-formed reply that merely has no task_id.
    void wrongShapesAreTypeErrors_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("code as text") << QByteArray(R"({"code":"0","data":{"task_id":"t"}})");
        QTest::newRow("data a list") << QByteArray(R"({"code":0,"data":[]})");
        QTest::newRow("task_id a number") << QByteArray(R"({"code":0,"data":{"task_id":5}})");
        QTest::newRow("numeric path") << QByteArray(R"({"code":0,"data":{"task_id":"t","path_list":["/a",5]}})");
        QTest::newRow("a list") << QByteArray("[]");
    }
    void wrongShapesAreTypeErrors() {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(json::TypeError, faultreport::parseReply(response(body), HttpRequest{}));
    }

    // The text is chosen from the body first: a msg string wins over the exception's own message,
    // a null msg falls back to that message, and an HTML page gives the gateway text with the
    // response's status.
    void httpErrorTexts() {
        const auto text = [](QString message, std::optional<HttpResponse> r) {
            return faultreport::httpErrorText(HttpError(HttpErrorKind::badResponse, message, HttpRequest{}, r));
        };
        QCOMPARE(text(QStringLiteral("HTTP 状态码 500"), response(R"({"msg":"服务器内部错误"})", "application/json", 500)),
                 QStringLiteral("服务器内部错误"));
        QCOMPARE(text(QStringLiteral("HTTP 状态码 500"), response(R"({"msg":null})", "application/json", 500)),
                 QStringLiteral("HTTP 状态码 500"));
        QCOMPARE(text(QString(), response("<!doctype html>", "text/html", 502)), QStringLiteral("网关错误 (status=502)"));
    }

    // The log types are a bit mask: 1 is system, 2 is nav_std and 4 is nav_adv. So 7 gives all
    // three, 5 = 1 + 4 leaves out nav_std, and the 3 = 1 + 2 passed to requestBody gives the first
    // two. Task ids are normalized by lowering the case and removing the hyphens.
    void namesAndIds() {
        QCOMPARE(normalizeTaskId(QStringLiteral("9F2C-AB01-x")), QStringLiteral("9f2cab01x"));
        QCOMPARE(logTypeNames(7), (QStringList{"system", "nav_std", "nav_adv"}));
        QCOMPARE(logTypeNames(5), (QStringList{"system", "nav_adv"}));
        const Json on = faultreport::requestBody("SN", "d", at(2026, 3, 7, 10, 0), 7200, 3, true);
        // Comparing the dumped text pins the key order and the number formats too. The start time
        // is in whole seconds since the epoch and is computed here from the same local time, so
        // the expected text holds in any time zone.
        QCOMPARE(QString::fromUtf8(json::dump(on)),
                 QStringLiteral(R"({"trevim_sn":"SN","fault_desc":"d","fault_start_time":%1,"fault_images":[],)"
                                R"("fault_videos":[],"log_before_time":7200,"uapp_log_enable":1,"trevim_log_enable":1,)"
                                R"("trevim_log_types":["system","nav_std"]})")
                     .arg(at(2026, 3, 7, 10, 0).toSecsSinceEpoch()));
        // With the flag off, the type list is absent rather than empty, although a mask of 3 is
        // still passed, and the enable field is the number 0, not false.
        const Json off = faultreport::requestBody("SN", "d", at(2026, 3, 7), 3600, 3, false);
        QVERIFY(!off.contains("trevim_log_types"));
        QCOMPARE(off["trevim_log_enable"], 0);
    }

    void descriptionCap() {
        // The cap counts UTF-16 units, so this single character costs two of them, and cutting
        // between the two would leave half a surrogate pair.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        QCOMPARE(LogReportPageState::capDescription(QString(400, QLatin1Char('a'))).size(), 400);
        QCOMPARE(LogReportPageState::capDescription(QString(401, QLatin1Char('a'))).size(), 400);
        // The emoji would take units 400 and 401: it is left out whole.
        const QString cut = LogReportPageState::capDescription(QString(399, QLatin1Char('a')) + emoji + QStringLiteral("b"));
        QCOMPARE(cut, QString(399, QLatin1Char('a')));
        // Here 398 + 2 fills the 400 units exactly, so the emoji stays and only the "b" is
        // dropped.
        const QString fits = LogReportPageState::capDescription(QString(398, QLatin1Char('a')) + emoji + QStringLiteral("b"));
        QCOMPARE(fits, QString(398, QLatin1Char('a')) + emoji);
    }

    // The month wheel ends at the current month only in the current year, and the day wheel ends
    // at today only in the current month; otherwise they run to 12 and to the month's real length.
    // A selection beyond a limit is lowered to it, never rejected.
    void dateWheels_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("selected"); // y-m-d, may be no real date
        QTest::addColumn<int>("firstYear");
        QTest::addColumn<int>("maxMonth");
        QTest::addColumn<int>("dayCount");
        QTest::addColumn<QDate>("kept");
        QTest::newRow("march offers months 1-3, days to today")
            << at(2026, 3, 15) << "2026-3-2" << 2025 << 3 << 15 << QDate(2026, 3, 2);
        QTest::newRow("a later day of this month is lowered")
            << at(2026, 3, 15) << "2026-3-28" << 2025 << 3 << 15 << QDate(2026, 3, 15);
        QTest::newRow("31 january to february") << at(2026, 3, 15) << "2026-2-31" << 2025 << 3 << 28
                                                << QDate(2026, 2, 28);
        QTest::newRow("31 january to february, leap year") << at(2024, 6, 1) << "2024-2-31" << 2023 << 6 << 29
                                                           << QDate(2024, 2, 29);
        QTest::newRow("last year: all months") << at(2026, 3, 15) << "2025-12-31" << 2025 << 12 << 31
                                               << QDate(2025, 12, 31);
        // The lower bound works by year only: 1 January 2025 is more than a year before 15 March
        // 2026 and is still kept.
        QTest::newRow("earliest year: every month, also before the year back")
            << at(2026, 3, 15) << "2025-1-1" << 2025 << 12 << 31 << QDate(2025, 1, 1);
        // The first year is that of the day 365 days back. From 31 December 2024 this is 1 January
        // 2024, so one year is offered; from 31 December 2025 it is 31 December 2024, so there are
        // two.
        QTest::newRow("31 december of a leap year: one year") << at(2024, 12, 31) << "2024-12-31" << 2024 << 12
                                                              << 31 << QDate(2024, 12, 31);
        QTest::newRow("31 december otherwise: two years") << at(2025, 12, 31) << "2025-12-31" << 2024 << 12
                                                          << 31 << QDate(2025, 12, 31);
        // The month has to be lowered before the day: December becomes March, whose limit is
        // today, and only then does 31 become 15.
        QTest::newRow("to this year from december") << at(2026, 3, 15) << "2026-12-31" << 2025 << 3 << 15
                                                    << QDate(2026, 3, 15);
    }
    void dateWheels() {
        QFETCH(QDateTime, now);
        QFETCH(QString, selected);
        // Splitting the text into three numbers lets a date such as 2026-2-31 reach the function
        // as it is; a QDate could not carry it.
        const QStringList ymd = selected.split(QLatin1Char('-'));
        // The namespace has to be written out, because inside this class the plain name finds the
        // test slot dateWheels first.
        const DateWheels w = faulttime::dateWheels(now, Date{ymd[0].toInt(), ymd[1].toInt(), ymd[2].toInt()});
        QCOMPARE(w.firstYear, FETCHED(int, firstYear));
        QCOMPARE(w.lastYear, now.date().year());
        QCOMPARE(w.maxMonth, FETCHED(int, maxMonth));
        QCOMPARE(w.dayCount, FETCHED(int, dayCount));
        QFETCH(QDate, kept);
        QCOMPARE(w.selection, (Date{kept.year(), kept.month(), kept.day()}));
    }

    // Picking a date replaces only the day and does not limit the time. The limit comes when the
    // time wheels open: openTime lowers 23:30 to 10:25 in the second row of timeWheels_data.
    void pickedDateKeepsTheTime() {
        // 23:30 chosen for an earlier day, then today picked at 10:25: later than now, kept.
        const QDateTime fault = at(2026, 3, 10, 23, 30);
        QCOMPARE(pickedDate(fault, Date{2026, 3, 15}), at(2026, 3, 15, 23, 30));
        QCOMPARE(pickedDate(fault, Date{2026, 3, 15}).time().second(), 0);
    }

    // The minute limit depends on the hour after that has been lowered. For 23:30 today the hour
    // first becomes 10, the current hour, so the minutes end at 25 and 30 becomes 25. An earlier
    // hour today, like another day, offers all minutes up to 59.
    void timeWheels_data() {
        QTest::addColumn<QDateTime>("fault");
        QTest::addColumn<int>("maxHour");
        QTest::addColumn<int>("maxMinute");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        // now is 15 March 2026 10:25
        QTest::newRow("today, earlier hour") << at(2026, 3, 15, 9, 40) << 10 << 59 << 9 << 40;
        QTest::newRow("today, later time lowered") << at(2026, 3, 15, 23, 30) << 10 << 25 << 10 << 25;
        QTest::newRow("today, this hour, later minute") << at(2026, 3, 15, 10, 50) << 10 << 25 << 10 << 25;
        QTest::newRow("another day: all hours") << at(2026, 3, 14, 23, 30) << 23 << 59 << 23 << 30;
    }
    void timeWheels() {
        const QDateTime now = at(2026, 3, 15, 10, 25);
        QFETCH(QDateTime, fault);
        // openTime starts from the fault's own hour and minute; the selection is an argument of
        // its own only in faulttime::timeWheels, used below.
        const TimeWheels w = openTime(now, fault);
        QCOMPARE(w.maxHour, FETCHED(int, maxHour));
        QCOMPARE(w.maxMinute, FETCHED(int, maxMinute));
        QCOMPARE(w.selection, (Time{FETCHED(int, hour), FETCHED(int, minute)}));
    }

    // Turning the hour wheel from 9 to 10 while the minute stands at 40 would give 10:40, later
    // than now. The fault supplies only the day here; the limits follow the turned hour, and
    // pickedTime then puts the lowered 10:25 on that day.
    void hourTurnLowersTheMinute() {
        const QDateTime now = at(2026, 3, 15, 10, 25);
        const QDateTime fault = at(2026, 3, 15, 9, 40);
        const TimeWheels turned = faulttime::timeWheels(now, fault, Time{10, 40});
        QCOMPARE(turned.maxMinute, 25);
        QCOMPARE(turned.selection, (Time{10, 25}));
        QCOMPARE(pickedTime(fault, turned.selection), at(2026, 3, 15, 10, 25));
    }
};

// The generated main creates a QCoreApplication, so no display is needed. The .moc include has to
// follow because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestLogReportRules)
#include "tst_LogReportRules.moc"
