/*
 * A card builds a clickable header above a content widget it is given, and shows or hides that
 * content. A left click on the header, caught through an event filter, only emits a signal; the
 * card stays as it is until its owner calls setExpanded. Header and content share one column
 * layout, so hiding the content leaves just the header.
 */
#include "diagnostics/ui/LogReportSection.h"

#include "core/ui/AppWidgets.h"
#include "core/ui/AppTheme.h"
#include "diagnostics/ui/LogReportIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

LogReportSection::LogReportSection(const QString& name, QWidget* content, QWidget* parent)
    : QFrame(parent), _content(content) {
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name set above, so the border and rounded corners stay on this
    // card and don't cascade to its child widgets.
    setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                      .arg(name, QColor::fromRgba(appcolors::border).name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("sectionHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    _header->installEventFilter(this);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(8);
    _title = appwidgets::plainLabel(_header);
    _title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    _subtitle = appwidgets::plainLabel(_header);
    _subtitle->setObjectName(QStringLiteral("sectionSubtitle"));
    _subtitle->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    _subtitle->hide();
    _arrow = new QLabel(_header);
    _arrow->setFixedSize(20, 20);
    row->addWidget(_title, 1);
    row->addWidget(_subtitle);
    row->addWidget(_arrow);
    col->addWidget(_header);
    // The content must not be null; from here the card owns it and deletes it with itself.
    content->setParent(this);
    col->addWidget(content);
    // Reparenting hides a widget, so this call makes the content visible again and also draws the
    // first arrow.
    setExpanded(true);
}

void LogReportSection::setTitle(const QString& title) { _title->setText(title); }

void LogReportSection::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

void LogReportSection::setExpanded(bool expanded) {
    _expanded = expanded;
    _arrow->setPixmap(logreporticons::expandArrow(expanded, QColor::fromRgba(appcolors::secondaryText), 20));
    _content->setVisible(expanded);
}

QString LogReportSection::titleText() const { return _title->text(); }
// isVisibleTo ignores whether the card itself is on screen, so a set subtitle is still reported
// while the page is hidden.
QString LogReportSection::subtitleText() const { return _subtitle->isVisibleTo(this) ? _subtitle->text() : QString(); }

bool LogReportSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit headerClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
