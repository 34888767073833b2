#pragma once

#include "core/StateNotifier.h"
#include "ota/OtaLocalPackage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <functional>

// The store's list as an asynchronous value: loading, the list, or why it could not be read.
struct OtaLocalPackagesState {
    enum class Kind { loading, data, error };
    Kind kind = Kind::loading;
    QList<OtaLocalPackage> packages; // data
    QString error;                   // error

    static OtaLocalPackagesState loading() { return {}; }
    static OtaLocalPackagesState withData(QList<OtaLocalPackage> list) { return {Kind::data, std::move(list), {}}; }
    static OtaLocalPackagesState withError(QString text) { return {Kind::error, {}, std::move(text)}; }
    bool isLoading() const { return kind == Kind::loading; }
    bool hasData() const { return kind == Kind::data; }
    bool hasError() const { return kind == Kind::error; }
};

class OtaLocalPackagesNotifier : public StateNotifier<OtaLocalPackagesState> {
public:
    using Lister = std::function<QCoro::Task<QList<OtaLocalPackage>>()>;

    // lister: otaStorage().listPackages unless given. Reading starts at once.
    explicit OtaLocalPackagesNotifier(Lister lister = {});

    // Completes when the new state is set; never throws. Overlapping reloads
    // each read the folder; the last to finish sets the state.
    QCoro::Task<void> reload();
    // False when the file could not be removed: then nothing is reloaded.
    QCoro::Task<bool> deletePackage(QString path);

private:
    Lister _lister;
};

OtaLocalPackagesNotifier& otaLocalPackagesProvider();
