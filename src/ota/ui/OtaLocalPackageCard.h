#pragma once

#include "ota/OtaLocalPackage.h"
#include "ota/OtaPageState.h"

#include <QColor>
#include <QFrame>
#include <functional>
#include <optional>

class QToolButton;
class QVariantAnimation;

// One package of the local store: its label and badge, size and date (or the
// download's bar), the selection tick and the delete button. Tinted by the
// first of downloading, selected, current, recommended that holds. The page
// makes the card anew when its look changes; given the look it had before,
// the card moves from that tint to its own over tintAnimationMs.
class OtaLocalPackageCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int tintAnimationMs = 160;

    OtaLocalPackageCard(const OtaLocalPackage& package, OtaLocalCardState look, double downloadProgress, bool enabled,
                        std::function<void()> onTap, std::function<void()> onDelete, QWidget* parent = nullptr,
                        std::optional<OtaLocalCardState> previousLook = std::nullopt);
    const OtaLocalPackage& package() const { return _package; }
    const OtaLocalCardState& look() const { return _look; }
    QString badgeText() const { return _badge; }
    bool tapEnabled() const { return _tapEnabled; }
    QToolButton* deleteButton() const { return _delete; }
    // Running only while the tint moves from the previous look.
    QVariantAnimation* tintAnimation() const { return _tintAnimation; }

    // Background and border of a look, and the mix of two at t (0 to 1).
    struct Tint {
        QColor background;
        QColor border;
        int borderWidth = 1;
    };
    static Tint tintOf(const OtaLocalCardState& look);
    static Tint mix(const Tint& from, const Tint& to, double t);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyTint(const Tint& tint);

    OtaLocalPackage _package;
    QVariantAnimation* _tintAnimation = nullptr;
    OtaLocalCardState _look;
    QString _badge;
    bool _tapEnabled = true;
    std::function<void()> _onTap;
    QToolButton* _delete = nullptr;
};
