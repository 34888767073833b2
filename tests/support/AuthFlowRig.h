#pragma once
// The vehicle authentication flow on a vehicle link to the simulators, the
// demo dealer logged in by the test. The flow's questions are answered by a
// script unless a test hands in the real dialogs.

#include "VehicleLinkFixture.h"
#include "vehicle/AuthDialogs.h"
#include "vehicle/VehicleAuthFlow.h"

#include <QCoro/QCoroSignal>
#include <QtTest>
#include <memory>

// Answers the flow's questions from a script and writes down what was asked.
class ScriptedDialogs : public QObject, public AuthDialogs {
public:
    struct Asked {
        QString dialog;
        QString detail; // the notice, the message, the list
    };
    QList<Asked> asked;
    QList<std::optional<QString>> suffixes; // one per suffix question; none when used up
    std::optional<QString> choice;
    std::optional<QString> manualCode;
    QList<NotFoundAction> notFound;
    bool takeOver = false;
    bool retryAfterFailure = false;
    // Questions kept open until release() or closeQuestions(), each name once.
    QStringList holdOn;
    NotifierBase released;
    // How often the flow closed the questions, and how many were open then.
    int closings = 0;
    int closedOpen = 0;

    void release() { emit released.changed(); }
    void closeQuestions() override {
        ++closings;
        if (_waiting == 0) return;
        closedOpen += _waiting;
        ++_closedGeneration;
        emit released.changed();
    }
    QStringList names() const {
        QStringList n;
        for (const Asked& a : asked) n << a.dialog;
        return n;
    }

    // A closed question answers as a dismissed one: none, cancel or false.
    QCoro::Task<std::optional<QString>> showSnSuffixInputDialog() override {
        const bool answered = co_await ask(QStringLiteral("suffix"), {});
        if (!answered) co_return std::nullopt;
        co_return suffixes.isEmpty() ? std::nullopt : suffixes.takeFirst();
    }
    QCoro::Task<std::optional<QString>> showVehicleSelectDialog(QList<TrevimSnEntry> entries) override {
        QStringList list;
        for (const auto& e : entries) list << e.trevimSn + QLatin1Char('/') + QString::number(e.bindStatus);
        const bool answered = co_await ask(QStringLiteral("select"), list.join(QLatin1Char(',')));
        if (!answered) co_return std::nullopt;
        co_return choice;
    }
    QCoro::Task<std::optional<QString>> showManualTokenDialog(QString notice) override {
        const bool answered = co_await ask(QStringLiteral("manual"), notice);
        if (!answered) co_return std::nullopt;
        co_return manualCode;
    }
    QCoro::Task<NotFoundAction> showNotFoundDialog(QString message, QString titleKey, NotFoundForm form) override {
        const QString name = form == NotFoundForm::refusal        ? QStringLiteral("refusal")
                             : form == NotFoundForm::failedSearch ? QStringLiteral("searchFailed")
                                                                  : QStringLiteral("notFound");
        const bool answered = co_await ask(name, titleKey + QLatin1Char('|') + message);
        if (!answered) co_return NotFoundAction::cancel;
        co_return notFound.isEmpty() ? NotFoundAction::cancel : notFound.takeFirst();
    }
    QCoro::Task<bool> confirmBleTakeover() override {
        const bool answered = co_await ask(QStringLiteral("ble"), {});
        if (!answered) co_return false;
        co_return takeOver;
    }
    QCoro::Task<bool> showAuthFailedDialog() override {
        const bool answered = co_await ask(QStringLiteral("authFailed"), {});
        if (!answered) co_return false;
        co_return retryAfterFailure;
    }
    QCoro::Task<void> showDeviceOfflineDialog() override { co_await ask(QStringLiteral("offline"), {}); }

private:
    int _waiting = 0;
    int _closedGeneration = 0;
    // false when the question was closed rather than answered.
    QCoro::Task<bool> ask(QString dialog, QString detail) {
        asked.append({dialog, detail});
        if (!holdOn.removeOne(dialog)) co_return true;
        ++_waiting;
        const int generation = _closedGeneration;
        co_await qCoro(&released, &NotifierBase::changed);
        --_waiting;
        co_return generation == _closedGeneration;
    }
};

struct AuthFlowRig {
    // Before the link, so that they outlast every step the link's scope still holds.
    ScriptedDialogs scripted;
    AuthDialogs* dialogs = &scripted;
    bool dialogShown = false;
    QList<bool> dialogShownWrites;
    VehicleLinkFixture bench;
    std::unique_ptr<VehicleAuthFlow> flow;

    // scanPeriod: the scanner's; the product's 3 s where the age of its list matters.
    explicit AuthFlowRig(std::chrono::milliseconds scanPeriod = 150ms) : bench(scanPeriod) {}
    // A question left open still holds one of the flow's tasks: closed, it
    // ends with the bench's drain.
    ~AuthFlowRig() {
        flow.reset();
        scripted.closeQuestions();
    }

    // The frame's first frame: the flow is made, listens and checks once.
    void startFlow() {
        flow = std::make_unique<VehicleAuthFlow>(*dialogs, VehicleAuthFlow::Frame{[this](bool shown) {
                                                     dialogShown = shown;
                                                     dialogShownWrites << shown;
                                                 }});
        flow->listen();
        flow->checkAndConnect();
    }
    std::optional<QString> storedSuffix() const { return bench.prefs->getString(VehicleAuthFlow::suffixPreferenceKey); }
};
