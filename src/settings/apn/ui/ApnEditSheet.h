#pragma once

#include "settings/apn/ApnSheetState.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;

// The content of the add and edit sheet: the title with a close icon, the
// field, the error of the last failed check, the carrier note, Cancel and
// Submit (Save when editing). It shows its state and asks for a submit.
class ApnEditSheet : public QWidget {
    Q_OBJECT
public:
    explicit ApnEditSheet(std::shared_ptr<ApnSheetState> state, QWidget* parent = nullptr);

    const std::shared_ptr<ApnSheetState>& state() const { return _state; }
    QLineEdit* field() const { return _field; }
    QLabel* errorLabel() const { return _error; }
    QPushButton* submitButton() const { return _submit; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* closeButton() const { return _close; }

signals:
    void submitRequested();

private:
    void refresh();

    std::shared_ptr<ApnSheetState> _state;
    QLabel* _title = nullptr;
    QPushButton* _close = nullptr;
    QLineEdit* _field = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _submit = nullptr;
    Spinner* _spinner = nullptr;
};
