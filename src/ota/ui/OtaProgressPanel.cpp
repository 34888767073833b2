/*
 * Shows a running flash in one frame whose widgets are made once. The constructor creates them
 * with empty texts and passes the first state to setState, which also handles later updates, so
 * both take the same path. The status picks the stage text and decides between a measured
 * percentage and a bar that just moves.
 */
#include "ota/ui/OtaProgressPanel.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "ota/OtaMessages.h"
#include "ota/ui/OtaStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {
const Translator& texts() { return translatorProvider().state(); }
} // namespace

QString OtaProgressPanel::stageOf(OTAStatus status) {
    switch (status) {
    case OTAStatus::extracting: return tk::otaExtracting(texts());
    case OTAStatus::pushing: return tk::otaPushing(texts());
    case OTAStatus::installing: return tk::otaInstalling(texts());
    case OTAStatus::pushingEcu: return tk::otaPushingEcu(texts());
    case OTAStatus::installingEcu: return tk::otaInstallingEcu(texts());
    // Statuses without a text of their own, idle among them, get the general one.
    default: return tk::otaProcessing(texts());
    }
}

// The statuses left out make setState hide the figure and show the moving bar.
bool OtaProgressPanel::showsPercent(OTAStatus status) {
    return status == OTAStatus::pushing || status == OTAStatus::installingEcu;
}

OtaProgressPanel::OtaProgressPanel(const OtaFlashState& state, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("otaProgressPanel"));
    // Tied to the object name, because labels are frames too and a rule for QFrame would draw the
    // border around them as well.
    setStyleSheet(QStringLiteral("#otaProgressPanel { background: #FFFBEF; border: 1px solid %1; border-radius: 10px; }")
                      .arg(otastyle::rgba(otastyle::color(otastyle::amber), 0.45)));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new Spinner(otastyle::color(otastyle::amber), 22, this), 0, Qt::AlignVCenter);
    // This local name hides the function texts(), which is why the warning below calls ::texts().
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _stage = otastyle::plainText({}, QStringLiteral("font-size: 12px; color: #7F8C8D;"), this);
    _stage->setObjectName(QStringLiteral("stageText"));
    _message = otastyle::outsideText({}, QStringLiteral("font-size: 14px; font-weight: 500; color: %1;")
                                           .arg(otastyle::color(otastyle::dark).name()),
                                   this);
    _message->setObjectName(QStringLiteral("messageText"));
    _message->setWordWrap(true);
    texts->addWidget(_stage);
    texts->addWidget(_message);
    row->addLayout(texts, 1);
    _percent = otastyle::plainText({}, QStringLiteral("font-size: 18px; font-weight: bold; color: %1;")
                                           .arg(otastyle::color(otastyle::dark).name()),
                                   this);
    _percent->setObjectName(QStringLiteral("percentText"));
    row->addWidget(_percent);
    col->addLayout(row);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("flashBar"));
    _bar->setTextVisible(false);
    _bar->setFixedHeight(7);
    _bar->setStyleSheet(QStringLiteral("QProgressBar { background: #E9ECEF; border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                            .arg(otastyle::color(otastyle::amber).name()));
    col->addWidget(_bar);
    _warning = otastyle::plainText(tk::otaUsbWarning(::texts()), QStringLiteral("font-size: 12px; color: %1;")
                                                                     .arg(otastyle::color(otastyle::orange).name()),
                                   this);
    _warning->setWordWrap(true);
    col->addWidget(_warning);
    // Must stay last: setState uses the labels and the bar without testing them for null.
    setState(state);
}

void OtaProgressPanel::setState(const OtaFlashState& state) {
    _stage->setText(stageOf(state.status));
    // A state without a message shows the default text, so the line is not left with that of an
    // earlier step.
    _message->setOutsideText(state.message ? translateOtaMessage(*state.message) : tk::otaProcessingDefault(texts()));
    _warning->setText(tk::otaUsbWarning(texts()));
    if (showsPercent(state.status)) {
        // Rounded down, so 0.999 reads 99% and 100% waits for the end. The tiny addition makes up
        // for binary fractions: 0.29 * 100 comes out just below 29 and would otherwise read 28%.
        const int pct = int(std::floor(std::clamp(state.progress, 0.0, 1.0) * 100.0 + 1e-9));
        _percent->setText(QString::number(pct) + QLatin1Char('%'));
        _percent->show();
        _bar->setRange(0, 1000);
        // The bar has finer steps than the text: 0.3456 gives 346 of 1000 beside "34%".
        _bar->setValue(int(std::lround(std::clamp(state.progress, 0.0, 1.0) * 1000)));
    } else {
        _percent->clear();
        _percent->hide();
        _bar->setRange(0, 0); // the moving bar
    }
}

QString OtaProgressPanel::stageText() const { return _stage->text(); }
QString OtaProgressPanel::messageText() const { return _message->text(); }
// isHidden() reports only the label's own state; isVisible() would also be false while the panel
// itself is not on screen.
QString OtaProgressPanel::percentText() const { return _percent->isHidden() ? QString() : _percent->text(); }
// setState gives the moving bar a maximum of 0 and the measured one 1000.
bool OtaProgressPanel::determinate() const { return _bar->maximum() > 0; }
int OtaProgressPanel::barValue() const { return _bar->value(); }
