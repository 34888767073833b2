#include "core/ui/AppDialog.h"

#include "core/StateNotifier.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Two actions share their row in halves while each text fits its half. A
// text that does not (a German or French action beside "Cancel") takes the
// room it needs from the other where the row holds both; past that the other
// keeps what it needs and the longer is shortened with an ellipsis, whole in
// its tooltip (both, where neither fits its half). A text is never cut in the
// middle of a letter, nor its icon pushed out.
class ActionRowFit : public QObject {
public:
    ActionRowFit(QWidget* row, QHBoxLayout* layout, QList<QPushButton*> buttons)
        : QObject(row), _row(row), _layout(layout), _buttons(std::move(buttons)) {
        for (QPushButton* b : std::as_const(_buttons)) {
            _full << b->text();
            _shown << b->text();
            b->installEventFilter(this);
        }
        _row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Resize && type != QEvent::FontChange && type != QEvent::StyleChange) return false;
        if (watched == _row) share();
        else if (auto* b = qobject_cast<QPushButton*>(watched)) fit(int(_buttons.indexOf(b)));
        return false;
    }

private:
    // The width the button's text may take: its content area beside the icon.
    static int textRoom(QPushButton* b) {
        return appwidgets::buttonContents(b).width() - (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
    }
    // What Qt draws of a button's text: "&&" as "&", a lone "&" dropped.
    static QString drawn(const QString& text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
            out += text[i];
        }
        return out;
    }
    // A text set from outside since this last shortened it is the new whole text.
    void takeNewText(int i) {
        if (_buttons[i]->text() != _shown[i]) _full[i] = _shown[i] = _buttons[i]->text();
    }
    void share() {
        const int room = _row->contentsRect().width() - _layout->spacing();
        int needs[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            takeNewText(i);
            QPushButton* b = _buttons[i];
            needs[i] = b->fontMetrics().horizontalAdvance(drawn(_full[i])) + (b->width() - textRoom(b));
        }
        // Stretches as shares of the row (its buttons ignore their size hints).
        int shares[2] = {1, 1};
        const bool fitsHalf[2] = {needs[0] <= room / 2, needs[1] <= room / 2};
        if (fitsHalf[0] != fitsHalf[1]) {
            const int shorter = fitsHalf[0] ? 0 : 1;
            // Both whole where the row holds both, else the shorter whole.
            shares[shorter] = std::max(1, needs[shorter]);
            shares[1 - shorter] = std::max(1, needs[0] + needs[1] <= room ? needs[1 - shorter] : room - needs[shorter]);
        }
        for (int i = 0; i < 2; ++i) {
            const int stretch = shares[i];
            const int at = _layout->indexOf(_buttons[i]);
            if (_layout->stretch(at) != stretch) _layout->setStretch(at, stretch);
        }
    }
    void fit(int i) {
        if (i < 0) return;
        takeNewText(i);
        QPushButton* b = _buttons[i];
        const QString whole = drawn(_full[i]);
        const int room = textRoom(b);
        const bool cut = room > 0 && b->fontMetrics().horizontalAdvance(whole) > room;
        // The whole text goes back as its caller wrote it.
        if (cut) appwidgets::setButtonText(b, b->fontMetrics().elidedText(whole, Qt::ElideRight, room));
        else if (b->text() != _full[i]) b->setText(_full[i]);
        if (cut) b->setToolTip(whole);
        else if (b->toolTip() == whole) b->setToolTip(QString());
        _shown[i] = b->text();
    }

    QWidget* _row;
    QHBoxLayout* _layout;
    QList<QPushButton*> _buttons;
    QStringList _full;
    QStringList _shown;
};
} // namespace

AppDialog::AppDialog(QWidget* parent, QWidget* title, QWidget* content, QList<QPushButton*> actions)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _title(title), _content(content) {
    setObjectName(QStringLiteral("appDialog"));
    // Not the toolkit's modality: a window it blocks never sees a press, and
    // a press beside the card must close it. The filter on the tool's window
    // holds its input instead (holdTool).
    setModal(false);
    // A window fills itself with the palette's window colour, the page grey;
    // the card is white like the others.
    QPalette card = palette();
    card.setColor(QPalette::Window, Qt::white);
    setPalette(card);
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
        if (halves) new ActionRowFit(_actions, row, actions);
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

namespace {
// What a hand or a keyboard sends a window: none of it may reach the tool
// below an open dialog.
bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

bool isPress(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin ||
           type == QEvent::TabletPress;
}

const QColor kCardBorder(0xC3, 0xCA, 0xD1);
} // namespace

QList<QWindow*> AppDialog::heldWindows() const {
    QList<QWindow*> held;
    QWidget* below = parentWidget() ? parentWidget()->window() : nullptr;
    while (below && below != this) {
        if (QWindow* handle = below->windowHandle()) held << handle;
        below = below->parentWidget() ? below->parentWidget()->window() : nullptr;
    }
    return held;
}

void AppDialog::holdTool(bool hold) {
    for (const QPointer<QWindow>& w : std::as_const(_held))
        if (w) w->removeEventFilter(this);
    _held.clear();
    if (!hold) return;
    for (QWindow* w : heldWindows()) {
        w->installEventFilter(this);
        _held << w;
    }
}

void AppDialog::comeForward() {
    if (_forwardPending) return;
    _forwardPending = true;
    // After the event that activated the window below has been handled.
    QTimer::singleShot(0, this, [this] {
        _forwardPending = false;
        if (!isVisible()) return;
        raise();
        activateWindow();
    });
}

bool AppDialog::eventFilter(QObject* watched, QEvent* event) {
    if (!isVisible() || !_held.contains(qobject_cast<QWindow*>(watched))) return QDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (isPress(type)) {
        if (_closeOnOutsideClick) reject(); // a subclass may refuse in its present stage
        if (isVisible()) comeForward();
        return true;
    }
    if (isInput(type)) return true;
    switch (type) {
    case QEvent::FocusIn: comeForward(); break;
    case QEvent::Move:
    case QEvent::Resize: scheduleRefit(); break; // centred over the tool, as wide as its window allows
    default: break;
    }
    return QDialog::eventFilter(watched, event);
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

void AppDialog::refit() {
    applyWidth();
    if (QLayout* l = layout()) {
        l->activate();
        // As tall as the content now asks, no taller: spare height would
        // spread between the lines of a content that shrank.
        const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
        resize(width(), std::max(h, minimumHeight()));
    }
    centreOverTheTool();
}

void AppDialog::centreOverTheTool() {
    QWidget* tool = parentWidget() ? parentWidget()->window() : nullptr;
    if (!tool) return;
    // Its own placement: the toolkit's allows for a title bar this card has not.
    QRect card(QPoint(0, 0), size());
    card.moveCenter(QRect(tool->mapToGlobal(QPoint(0, 0)), tool->size()).center());
    if (QScreen* screen = tool->screen()) {
        const QRect desk = screen->availableGeometry();
        card.moveLeft(std::max(desk.left(), std::min(card.left(), desk.right() + 1 - card.width())));
        card.moveTop(std::max(desk.top(), std::min(card.top(), desk.bottom() + 1 - card.height())));
    }
    move(card.topLeft());
}

void AppDialog::scheduleRefit() {
    if (_refitPending) return;
    _refitPending = true;
    QTimer::singleShot(0, this, [this] {
        _refitPending = false;
        if (isVisible()) refit();
    });
}

bool AppDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // Content that changes while the dialog shows (a stage, a state) gets a
    // card of its own height.
    if (event->type() == QEvent::LayoutRequest && isVisible()) scheduleRefit();
    return handled;
}

void AppDialog::showEvent(QShowEvent* event) {
    applyWidth();
    centreOverTheTool();
    QDialog::showEvent(event);
    holdTool(true);
}

void AppDialog::hideEvent(QHideEvent* event) {
    holdTool(false);
    QDialog::hideEvent(event);
}

void AppDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The corners beside the rounding are not part of the window.
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(card.toFillPolygon().toPolygon()));
}

void AppDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kCardBorder, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius - 0.75, cornerRadius - 0.75);
}

QCoro::Task<int> showAppDialog(QPointer<QDialog> dialog) {
    if (!dialog) co_return QDialog::Rejected;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Resumes on the result, or on the dialog's destruction when it is torn
    // down with its parent before it finished (QCoro would wait forever).
    NotifierBase relay;
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog, &QDialog::finished, &relay, [result, r = &relay](int code) {
        *result = code;
        emit r->changed();
    });
    QObject::connect(dialog, &QObject::destroyed, &relay, &NotifierBase::changed);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    co_await qCoro(&relay, &NotifierBase::changed);
    co_return int(*result);
}
