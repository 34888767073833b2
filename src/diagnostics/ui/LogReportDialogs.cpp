/*
 * Builds the two closing dialogs of a log report and opens them without making the caller wait.
 * Each function assembles its content and one button, then passes both to start(), which wires the
 * button, starts the waiting coroutine and returns a guarded pointer. The texts are read once
 * while building, and nothing here listens for a language change, so an open dialog keeps the
 * language it was made in.
 */
#include "diagnostics/ui/LogReportDialogs.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"
#include "diagnostics/ui/LogReportIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const Translator& texts() { return translatorProvider().state(); }

// The QPointer is taken by value because the coroutine outlives the call: its frame needs a copy
// of its own, not a reference to the caller's temporary.
QCoro::Task<void> open(QPointer<QDialog> dialog) { co_await showAppDialog(dialog); }

QPushButton* slateButton(const QString& text, const QString& name) {
    auto* b = appwidgets::pushButton(text);
    b->setObjectName(name);
    b->setProperty("look", "text");
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                    "font-size: 15px; padding: 0 24px; }")
                         .arg(QColor::fromRgba(appcolors::primary).name()));
    return b;
}

QLabel* centred(const QString& text, const QString& style, QWidget* parent) {
    auto* l = appwidgets::plainLabel(text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(style);
    return l;
}

// Call this last, once the dialog has its content and object name: a QCoro task runs at once up to
// its first suspension, so the dialog may open inside this call. The QPointer given back becomes
// null when the dialog is destroyed, so callers can hold it without owning the dialog.
QPointer<AppDialog> start(AppDialog* dialog, QPushButton* ok) {
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setCloseOnOutsideClick(false);
    QPointer<AppDialog> kept(dialog);
    startGuarded(QStringLiteral("LogReport dialog"), open(QPointer<QDialog>(dialog)));
    return kept;
}

} // namespace

QPointer<AppDialog> showReportSuccessDialog(QWidget* context, const QString& rawTaskId, bool deviceAccepted) {
    const Translator& t = texts();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(10);
    auto* icon = new QLabel(content);
    icon->setPixmap(iconPixmap(IconName::CheckCircle, QColor::fromRgba(appcolors::accentGreen), 64));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* title = centred(tk::logSuccessTitle(t), QStringLiteral("font-size: 18px; font-weight: bold;"), content);
    title->setObjectName(QStringLiteral("successTitle"));
    col->addWidget(title);
    // Without the vehicle's acceptance the description is left out, and the title and task ID
    // stand alone.
    if (deviceAccepted) {
        auto* desc = centred(tk::logSuccessDesc(t),
                             QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()),
                             content);
        desc->setObjectName(QStringLiteral("successDesc"));
        col->addWidget(desc);
    }
    // The ID comes from outside the program, so it goes into an OutsideLabel, not a plain one. It
    // can be selected by mouse and keyboard, so that it can be copied for a later enquiry.
    auto* box = new OutsideLabel(QStringLiteral("Task ID: ") + rawTaskId, content);
    box->setObjectName(QStringLiteral("taskIdBox"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setWordWrap(true);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 10px; font-family: monospace; "
                                      "font-size: 13px; color: %2; }")
                           .arg(QColor::fromRgba(appcolors::lightGrey).name(), QColor::fromRgba(appcolors::bodyText).name()));
    col->addWidget(box);
    auto* ok = slateButton(tk::logOk(t), QStringLiteral("okButton"));
    auto* dialog = new AppDialog(context, nullptr, content, {ok});
    dialog->setObjectName(QStringLiteral("reportSuccessDialog"));
    return start(dialog, ok);
}

// Unlike the success dialog, this one passes a title widget, so that the icon and heading share a
// row. The label's stretch of 1 gives it the width that the icon leaves.
QPointer<AppDialog> showNotBoundDialog(QWidget* context) {
    const Translator& t = texts();
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(title);
    icon->setPixmap(logreporticons::linkOff(QColor::fromRgba(appcolors::warningOrange), 24));
    row->addWidget(icon);
    auto* text = appwidgets::plainLabel(tk::logNotBoundTitle(t), title);
    text->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    row->addWidget(text, 1);
    auto* ok = slateButton(tk::logGotIt(t), QStringLiteral("gotItButton"));
    auto* dialog = new AppDialog(context, title, AppDialog::contentText(tk::logNotBoundDesc(t)), {ok});
    dialog->setObjectName(QStringLiteral("notBoundDialog"));
    return start(dialog, ok);
}
