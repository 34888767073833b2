#include "core/ui/AppDialog.h"

#include "core/StateNotifier.h"
#include "core/ui/AppTheme.h"
#include "core/ui/OutsideLabel.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

AppDialog::AppDialog(QWidget* parent, QWidget* title, QWidget* content, QList<QPushButton*> actions)
    : QDialog(parent), _title(title), _content(content) {
    setObjectName(QStringLiteral("appDialog"));
    setModal(true);
    // A window fills itself with the palette's window colour, the page grey;
    // the card is white like the others.
    QPalette card = palette();
    card.setColor(QPalette::Window, Qt::white);
    setPalette(card);
    setStyleSheet(QStringLiteral("#appDialog { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    if (_title) column->addWidget(_title);
    if (_content) column->addWidget(_content);
    if (!actions.isEmpty()) {
        _actions = new QWidget(this);
        _actions->setObjectName(QStringLiteral("appDialogActions"));
        auto* row = new QHBoxLayout(_actions);
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(12);
        const bool halves = actions.size() == 2;
        if (!halves) row->addStretch(1);
        for (int i = 0; i < actions.size(); ++i) {
            QPushButton* b = actions[i];
            b->setParent(_actions);
            if (b->property("look").toString() != QLatin1String("text"))
                b->setProperty("look", halves && i == 0 ? "secondary" : "primary");
            b->setFixedHeight(44);
            if (halves) b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            row->addWidget(b, halves ? 1 : 0);
        }
        column->addWidget(_actions);
    }
}

QLabel* AppDialog::titleText(const QString& text) {
    // May hold an SSID, a vehicle's or the cloud's text.
    auto* l = new OutsideLabel;
    l->setObjectName(QStringLiteral("appDialogTitle"));
    l->setOutsideLines(text);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    return l;
}

QLabel* AppDialog::contentText(const QString& text) {
    auto* l = new OutsideLabel;
    l->setObjectName(QStringLiteral("appDialogContent"));
    l->setOutsideLines(text);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    return l;
}

int AppDialog::widthForWindow(int windowWidth, int maximum) {
    return std::clamp(static_cast<int>(windowWidth * 0.4), 300, std::max(300, maximum));
}

void AppDialog::setCloseOnOutsideClick(bool close) {
    if (_closeOnOutsideClick == close) return;
    _closeOnOutsideClick = close;
    // A popup is what the toolkit closes on a press outside it; no replay, so
    // that press does not also reach the frame below.
    setWindowFlags(close ? Qt::Popup | Qt::FramelessWindowHint : Qt::Dialog);
    setAttribute(Qt::WA_NoMouseReplay, close);
}

void AppDialog::applyWidth() {
    int windowWidth = 0;
    if (QWidget* p = parentWidget()) windowWidth = p->window()->width();
    else if (QScreen* s = QGuiApplication::primaryScreen()) windowWidth = s->availableGeometry().width();
    const int width = widthForWindow(windowWidth, _maxWidth);
    setFixedWidth(width);
    // Wrapped texts need the height they take at this width, not at their own.
    if (QLayout* l = layout(); l && l->hasHeightForWidth()) setMinimumHeight(l->totalHeightForWidth(width));
}

void AppDialog::showEvent(QShowEvent* event) {
    applyWidth();
    QDialog::showEvent(event);
}

QCoro::Task<int> showAppDialog(QPointer<QDialog> dialog) {
    if (!dialog) co_return QDialog::Rejected;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const bool popup = dialog->windowType() == Qt::Popup;
    if (!popup) dialog->setWindowModality(Qt::WindowModal);
    // Resumes on the result, or on the dialog's destruction when it is torn
    // down with its parent before it finished (QCoro would wait forever).
    NotifierBase relay;
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog, &QDialog::finished, &relay, [result, r = &relay](int code) {
        *result = code;
        emit r->changed();
    });
    QObject::connect(dialog, &QObject::destroyed, &relay, &NotifierBase::changed);
    if (popup) dialog->show(); // a popup blocks the frame by grabbing the input
    else dialog->open();
    co_await qCoro(&relay, &NotifierBase::changed);
    co_return int(*result);
}
