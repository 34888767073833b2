#pragma once

#include <QFrame>

class QVBoxLayout;

// A white full-width card with a light grey border and rounded corners.
class OtaSectionCard : public QFrame {
    Q_OBJECT
public:
    explicit OtaSectionCard(const QString& name, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return _content; }

private:
    QVBoxLayout* _content = nullptr;
};
