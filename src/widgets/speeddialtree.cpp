/*
 * Keeps an editable two-level tree of speed-dial groups between the settings and the user.
 * FillGroups loads the saved groups through AppendGroup, and StoreGroups reads the labels back
 * through MembersOf. Loading has to come first, since storing an unfilled tree would replace the
 * saved groups with an empty list.
 */
#include "widgets/speeddialtree.h"

#include "widgets/speeddialentrydlg.h"
#include "settings/entrylist.h"
#include "settings/settings.h"

#include <QHeaderView>
#include <QPointer>

namespace {

QTreeWidgetItem* NewItem(const QString& text) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    // Tree items are not editable by default; without ItemIsEditable the edit triggers set in the
    // constructor would do nothing.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    return item;
}

} // namespace

CSpeedDialTree::CSpeedDialTree(Settings& settings, QWidget* parent)
    : QTreeWidget(parent), settings(settings) {
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Items stay in insertion order, which is the order StoreGroups saves.
    setSortingEnabled(false);
    setUniformRowHeights(true);
}

QTreeWidgetItem* CSpeedDialTree::SelectedItem() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

QTreeWidgetItem* CSpeedDialTree::SelectedGroup() const {
    QTreeWidgetItem* item = SelectedItem();
    // With only two levels, one step up from a member reaches its group.
    if (item && item->parent())
        return item->parent();
    return item;
}

QTreeWidgetItem* CSpeedDialTree::AppendGroup(const QString& name, const QStringList& members) {
    QTreeWidgetItem* group = NewItem(name);
    for (const QString& member : members)
        group->addChild(NewItem(member));
    addTopLevelItem(group);
    return group;
}

QStringList CSpeedDialTree::MembersOf(const QTreeWidgetItem* group) {
    QStringList members;
    if (!group)
        return members;
    for (int i = 0; i < group->childCount(); ++i)
        members.append(group->child(i)->text(0));
    return members;
}

void CSpeedDialTree::FillGroups() {
    for (const SpeedDialGroup& group : settings.speedDialGroups)
        AppendGroup(group.name, SplitEntries(group.members));
}

void CSpeedDialTree::StoreGroups() {
    QList<SpeedDialGroup> groups;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = topLevelItem(i);
        groups.append(SpeedDialGroup{group->text(0), JoinEntries(MembersOf(group))});
    }
    // Assigned in one go, after the whole tree has been read.
    settings.speedDialGroups = groups;
}

void CSpeedDialTree::CreateGroup() {
    // Heap-allocated: the dialog may be deleted with its parent during its own loop.
    QPointer<CSpeedDialEntryDlg> dialog =
        new CSpeedDialEntryDlg(*this, CSpeedDialEntryDlg::Mode::Create, window());
    dialog->exec();
    // If the parent already deleted the dialog, the QPointer is null and this delete does nothing.
    delete dialog.data();
}

void CSpeedDialTree::ModifyGroup() {
    if (!HasSelection())
        return;
    QPointer<CSpeedDialEntryDlg> dialog =
        new CSpeedDialEntryDlg(*this, CSpeedDialEntryDlg::Mode::Modify, window());
    dialog->exec();
    delete dialog.data();
}

void CSpeedDialTree::DeleteSelected() {
    QTreeWidgetItem* item = SelectedItem();
    if (!item)
        return;
    // Read before the delete, because the item cannot be asked afterwards.
    QTreeWidgetItem* parent = item->parent();
    delete item;
    // The item's destructor has already detached it, so deleting a group's only member gives a
    // count of 0 here.
    if (parent && parent->childCount() == 0)
        delete parent;
}
