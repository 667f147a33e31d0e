/*
 * Opens a page at most once: the flag is set before OnInitDialog runs, so a nested showing cannot
 * fill the controls twice.
 */
#include "options/setuppage.h"

SetupPage::SetupPage(int templateId, const QString& caption, QWidget* parent)
    : QWidget(parent), caption(caption) {
    setObjectName(QString::number(templateId));
}

void SetupPage::EnsureOpened() {
    if (opened)
        return;
    opened = true;
    OnInitDialog();
}

void SetupPage::RunOK() {
    if (opened)
        OnOK();
}

void SetupPage::showEvent(QShowEvent* event) {
    EnsureOpened();
    QWidget::showEvent(event);
}
