#pragma once

#include <QFrame>
#include <functional>

class OutsideLabel;
class QLabel;
class QToolButton;

// A tinted line with an icon and a text: blue for information, red for an
// error; a close action adds a small close button at its end.
class OtaMessageBanner : public QFrame {
    Q_OBJECT
public:
    OtaMessageBanner(const QString& text, bool error, std::function<void()> onClose = {}, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    bool isError() const { return _error; }
    QToolButton* closeButton() const { return _close; }

private:
    OutsideLabel* _text = nullptr;
    QToolButton* _close = nullptr;
    bool _error = false;
};
