#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and starts a new row when the next one
// would pass the right edge; its height follows the width it is given.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    explicit FlowLayout(int horizontalSpacing, int verticalSpacing);
    ~FlowLayout() override;

    int horizontalSpacing() const { return _hSpacing; }
    int verticalSpacing() const { return _vSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect when apply is set; returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
};
