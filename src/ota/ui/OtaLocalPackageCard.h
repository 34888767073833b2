#pragma once

#include "ota/OtaLocalPackage.h"
#include "ota/OtaPageState.h"

#include <QFrame>
#include <functional>

class QToolButton;

// One package of the local store: its label and badge, size and date (or the
// download's bar), the selection tick and the delete button. Tinted by the
// first of downloading, selected, current, recommended that holds.
class OtaLocalPackageCard : public QFrame {
    Q_OBJECT
public:
    OtaLocalPackageCard(const OtaLocalPackage& package, OtaLocalCardState look, double downloadProgress, bool enabled,
                        std::function<void()> onTap, std::function<void()> onDelete, QWidget* parent = nullptr);
    const OtaLocalPackage& package() const { return _package; }
    const OtaLocalCardState& look() const { return _look; }
    QString badgeText() const { return _badge; }
    bool tapEnabled() const { return _tapEnabled; }
    QToolButton* deleteButton() const { return _delete; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OtaLocalPackage _package;
    OtaLocalCardState _look;
    QString _badge;
    bool _tapEnabled = true;
    std::function<void()> _onTap;
    QToolButton* _delete = nullptr;
};
