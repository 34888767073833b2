/*
 * Builds the form for entering one APN and keeps it in step with a shared ApnSheetState. The
 * constructor creates the widgets and their connections once, then refresh() copies the state's
 * error and saving flag onto them. Data runs in a circle: typed text goes into the state, and the
 * state's changed signal brings refresh() back. Closing goes through the state, while Enter and
 * the submit button just emit submitRequested(), so checking and saving are left to whoever is
 * connected to it.
 */
#include "settings/apn/ui/ApnEditSheet.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }
QString colour(QRgb rgb) { return QColor::fromRgba(rgb).name(); }
} // namespace

// The state must not be null, since it is read at once for the title. The body uses _state
// throughout because the parameter is empty after the move. Holding a shared pointer keeps the
// state alive as long as this widget.
ApnEditSheet::ApnEditSheet(std::shared_ptr<ApnSheetState> state, QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
    setObjectName(QStringLiteral("apnEditSheet"));
    const Translator& t = texts();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 18, 24, 24);
    col->setSpacing(10);

    auto* head = new QHBoxLayout;
    _title = appwidgets::plainLabel(_state->isEditing() ? tk::apnEditTitle(t) : tk::apnAddTitle(t), this);
    _title->setObjectName(QStringLiteral("apnSheetTitle"));
    _title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(colour(appcolors::bodyText)));
    head->addWidget(_title, 1);
    _close = new QPushButton(appIcon(IconName::Close, QColor::fromRgba(appcolors::secondaryText), 20), QString(), this);
    _close->setObjectName(QStringLiteral("apnSheetClose"));
    _close->setProperty("look", "text");
    _close->setFocusPolicy(Qt::NoFocus);
    _close->setCursor(Qt::PointingHandCursor);
    head->addWidget(_close);
    col->addLayout(head);

    auto* label = appwidgets::plainLabel(tk::apnFieldLabel(t), this);
    label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(colour(appcolors::bodyText)));
    col->addWidget(label);
    _field = new QLineEdit(_state->text(), this);
    _field->setObjectName(QStringLiteral("apnField"));
    _field->setPlaceholderText(tk::apnInputHint(t));
    // Typed and pasted text is cut at the limit the state itself declares, so the field and the
    // state share one number.
    _field->setMaxLength(ApnSheetState::maxLength);
    _field->setMinimumHeight(40);
    col->addWidget(_field);
    _error = appwidgets::plainLabel(this);
    _error->setObjectName(QStringLiteral("apnFieldError"));
    _error->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(colour(appcolors::error)));
    col->addWidget(_error);
    auto* note = appwidgets::plainLabel(tk::apnOperatorHint(t), this);
    note->setObjectName(QStringLiteral("apnOperatorHint"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(colour(appcolors::secondaryText)));
    col->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(12);
    _cancel = appwidgets::pushButton(tk::cancel(t), this);
    _cancel->setObjectName(QStringLiteral("apnSheetCancel"));
    _cancel->setProperty("look", "secondary");
    _submit = appwidgets::pushButton(_state->isEditing() ? tk::apnSave(t) : tk::apnSubmit(t), this);
    _submit->setObjectName(QStringLiteral("apnSheetSubmit"));
    _submit->setProperty("look", "primary");
    for (QPushButton* b : {_cancel, _submit}) {
        b->setFixedHeight(44);
        // Ignored drops the width hint of the label, so the equal stretch below gives both buttons
        // the same width. Without it the row would shift when refresh() blanks the submit text.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    // The layout sits on the button itself, which centres the spinner where the label is otherwise
    // drawn.
    auto* spinnerRow = new QHBoxLayout(_submit);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    _spinner = new Spinner(QColor::fromRgba(appcolors::nearBlack), 18, _submit);
    spinnerRow->addWidget(_spinner, 0, Qt::AlignCenter);
    col->addLayout(buttons);

    // textEdited fires for the user's edits and not for setText(), so text set by code would not
    // reach the state through here.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) { _state->setText(text); });
    connect(_field, &QLineEdit::returnPressed, this, &ApnEditSheet::submitRequested);
    connect(_submit, &QPushButton::clicked, this, &ApnEditSheet::submitRequested);
    connect(_cancel, &QPushButton::clicked, this, [this] { _state->close(); });
    connect(_close, &QPushButton::clicked, this, [this] { _state->close(); });
    // With this widget as the receiver, the connection ends when the widget is destroyed, even if
    // another owner keeps the state.
    connect(_state.get(), &NotifierBase::changed, this, &ApnEditSheet::refresh);
    // The signal reports later changes only, so the first look has to be set by hand; otherwise
    // the spinner would show before any save.
    refresh();
}

void ApnEditSheet::refresh() {
    const bool saving = _state->isSaving();
    _error->setText(_state->errorText().value_or(QString()));
    // A hidden label takes no room in the column, so the note moves up when there is no error.
    _error->setVisible(_state->errorText().has_value());
    // The empty style sheet takes the error border off again once the state has no error.
    _field->setStyleSheet(_state->errorText() ? QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(colour(appcolors::error))
                                              : QString());
    _cancel->setEnabled(!saving);
    _submit->setEnabled(!saving);
    _spinner->setVisible(saving);
    const Translator& t = texts();
    // Saving wins over the mode: an edit sheet shows the save text while idle and a blank button
    // under the spinner while saving.
    appwidgets::setButtonText(_submit, saving ? QString() : _state->isEditing() ? tk::apnSave(t) : tk::apnSubmit(t));
}
