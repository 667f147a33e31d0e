#include "options/setuphistory.h"

#include "res/resource.h"
#include "res/strings.h"
#include "settings/entrylist.h"
#include "settings/settings.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SetupHistory::SetupHistory(Settings& settings, QWidget* parent)
    : SetupPage(IDD_SETUP_HISTORY, QStringLiteral("History"), parent), settings(settings) {
    list = new QListWidget(this);
    list->setObjectName(QString::number(IDC_SETUP_HISTORY_LIST));
    list->setViewMode(QListView::ListMode);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    list->setSortingEnabled(false);
    deleteButton = new QPushButton(QStringLiteral("&Delete"), this);
    deleteButton->setObjectName(QString::number(IDC_SETUP_DELETE));
    deleteButton->setAutoDefault(false);
    connect(deleteButton, &QPushButton::clicked, this, &SetupHistory::OnDelete);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(deleteButton);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
}

void SetupHistory::OnInitDialog() {
    // Each entry goes in at the top, so the newest, stored first, ends at the bottom.
    for (const QString& entry : SplitEntries(settings.SessionList)) {
        auto* item = new QListWidgetItem(entry);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        list->insertItem(0, item);
    }
    list->setToolTip(LoadString(IDS_TIP_SPEED_DIAL_PAGE));
    deleteButton->setToolTip(LoadString(IDS_TIP_SETUP_DELETE_HISTORY));
}

void SetupHistory::OnDelete() {
    for (int row = list->count() - 1; row >= 0; --row) {
        if (list->item(row)->isSelected())
            delete list->takeItem(row);
    }
}

void SetupHistory::OnOK() {
    // Top first: each entry goes in front, so the bottom item ends up newest, and of two
    // entries that differ in case only the one nearer the top stays.
    settings.SessionList.clear();
    for (int row = 0; row < list->count(); ++row)
        AddHistoryEntry(settings, list->item(row)->text());
}
