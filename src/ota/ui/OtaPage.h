#pragma once

#include "ota/OtaFlashState.h"
#include "ota/OtaPageState.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class OtaLocalPackageCard;
class OtaLogPanel;
class OtaPageState;
class OtaProgressPanel;
class OtaSuccessDialog;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

// The page of "/ota": the cloud check and downloads, the local packages and
// the flash area of the linked vehicle. It shows the notifiers' states, starts
// and resets the flash through them and runs no flash step itself.
class OtaPage : public QWidget {
    Q_OBJECT
public:
    explicit OtaPage(QWidget* parent = nullptr);
    ~OtaPage() override;

    OtaPageState& state() const { return *_state; }
    QScrollArea* scrollArea() const { return _scroll; }
    OtaProgressPanel* progressPanel() const;
    OtaLogPanel* logPanel() const;
    OtaSuccessDialog* successDialog() const;
    QList<OtaLocalPackageCard*> localCards() const;

    // After the next frame, brings the progress panel into view near the top.
    void scrollToProgressPanel(int triesLeft = 10);
    // Shows the notifiers' states now rather than at the next scheduled build.
    void build();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class FlashArea { none, running, result, start, notLinked };

    void scheduleBuild();
    QWidget* buildHeader();
    QWidget* buildLocalHeader();
    QWidget* buildLocalList();
    void buildFlashArea(const OtaFlashState& flash);
    void updateLocalHeader();
    QWidget* buildStartArea();
    void updateStartArea();
    void openSuccessDialog();
    void openFlashConfirm();
    void scrollToProgressPanelFrom(int triesLeft, int lastY);

    OtaPageState* _state = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _header, _check, _local;
    QVBoxLayout* _localColumn = nullptr;
    QPointer<QWidget> _localHeader, _localList, _flashArea;
    QPointer<QWidget> _pill;
    QString _pillKey;
    QPointer<QToolButton> _refresh;
    QPointer<QWidget> _selectHint, _alreadyCurrent;
    QPointer<QPushButton> _startButton;
    // Each package's look on screen, by path, so a card made anew moves from it.
    QHash<QString, OtaLocalCardState> _shownLooks;
    QVBoxLayout* _flashColumn = nullptr;
    FlashArea _flashKind = FlashArea::none;
    QString _flashKey;
    QPointer<OtaProgressPanel> _progress;
    QPointer<OtaLogPanel> _log;
    QPointer<OtaSuccessDialog> _successDialog;
    QPointer<QPropertyAnimation> _scrollAnimation;
    bool _buildPending = false;
    bool _openingStarted = false;
};
