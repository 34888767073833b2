#pragma once

#include "core/StateNotifier.h"
#include "settings/apn/ApnConfig.h"

#include <QString>
#include <optional>

// The add and edit sheet while it is open: the text being typed, the error of
// the last failed check, the saving flag, and, fixed at opening, the entry
// being edited (none when adding) and the configuration as it was then.
class ApnSheetState : public NotifierBase {
    Q_OBJECT
public:
    static constexpr int maxLength = 127;

    ApnSheetState(std::optional<ApnEntry> editing, ApnConfig config);

    const QString& text() const { return _text; }
    const std::optional<QString>& errorText() const { return _errorText; }
    bool isSaving() const { return _saving; }
    bool isOpen() const { return _open; }
    bool isEditing() const { return _editing.has_value(); }
    const std::optional<ApnEntry>& editing() const { return _editing; }
    const ApnConfig& config() const { return _config; }

    // A change of the text clears the error under the field.
    void setText(QString text);
    void setErrorText(std::optional<QString> text);
    void setSaving(bool saving);
    // Closed by the technician or by a successful submit; it stays closed.
    void close();

private:
    std::optional<ApnEntry> _editing;
    ApnConfig _config;
    QString _text;
    std::optional<QString> _errorText;
    bool _saving = false;
    bool _open = true;
};
