#pragma once

#include <QString>
#include <QWidget>

class OutsideLabel;
class QLabel;

// One choice of the APN in use: a radio mark (filled when selected), a title
// and a subtitle. An unavailable tile is drawn in grey and a tap shows its
// hint as a warning instead of choosing it.
class ApnOptionTile : public QWidget {
    Q_OBJECT
public:
    explicit ApnOptionTile(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);
    void setSelected(bool selected);
    void setAvailable(bool available);
    void setHint(const QString& hint) { _hint = hint; }
    bool isSelected() const { return _selected; }
    bool isAvailable() const { return _available; }
    QString title() const;
    QString subtitle() const;

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    QLabel* _mark = nullptr;
    OutsideLabel* _title = nullptr;
    OutsideLabel* _subtitle = nullptr;
    QString _hint;
    bool _selected = false;
    bool _available = true;
};
