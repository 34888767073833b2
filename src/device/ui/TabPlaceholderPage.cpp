/*
 * Shows a single translated title at the top of an otherwise empty page. The translation key is
 * stored rather than the text, so retranslate() can look it up again on each language change.
 */
#include "device/ui/TabPlaceholderPage.h"

#include "core/Locale.h"
#include "core/ui/AppTheme.h"

#include <QLabel>
#include <QVBoxLayout>

TabPlaceholderPage::TabPlaceholderPage(QString titleKey, QWidget* parent) : QWidget(parent), _titleKey(std::move(titleKey)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("placeholderTitle"));
    _title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600; color: %1;")
                              .arg(QColor::fromRgba(appcolors::bodyText).name()));
    col->addWidget(_title);
    // Takes the remaining height and so holds the title at the top.
    col->addStretch(1);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // The label was created empty, so the first text is set here.
    retranslate();
}

QString TabPlaceholderPage::titleText() const { return _title->text(); }

void TabPlaceholderPage::retranslate() { _title->setText(translatorProvider().state().translate(_titleKey)); }
