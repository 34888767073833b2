/*
 * Holds the sheet's editable state and emits changed when a setter really alters something.
 * Setting an equal value is silent, which keeps listeners that write back from looping.
 */
#include "settings/apn/ApnSheetState.h"

ApnSheetState::ApnSheetState(std::optional<ApnEntry> editing, ApnConfig config)
    : _editing(std::move(editing)), _config(std::move(config)) {
    if (_editing) _text = _editing->apn;
}

void ApnSheetState::setText(QString text) {
    if (text == _text) return;
    _text = std::move(text);
    // Text and error change together under one signal, so no listener sees the new text with the
    // old error.
    _errorText.reset();
    emit changed();
}

void ApnSheetState::setErrorText(std::optional<QString> text) {
    if (text == _errorText) return;
    _errorText = std::move(text);
    emit changed();
}

void ApnSheetState::setSaving(bool saving) {
    if (saving == _saving) return;
    _saving = saving;
    emit changed();
}

void ApnSheetState::close() {
    if (!_open) return;
    _open = false;
    emit changed();
}
