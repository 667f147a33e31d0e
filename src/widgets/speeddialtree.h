#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>

struct Settings;
class QTreeWidgetItem;

// The speed-dial groups as a two-level tree: a root item per group, named after it, and below
// it a child item per member address. A root item is a group whatever it holds. The tree is a
// working copy: the groups in Settings change only in StoreGroups. Labels are edited in place
// (select an item, click it again), and any text is taken, an empty one included.
class CSpeedDialTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CSpeedDialTree(Settings& settings, QWidget* parent = nullptr);

    // Adds the groups of the settings after what the tree holds (it is called once, on a new
    // tree).
    void FillGroups();
    // Replaces the groups of the settings by the content of the tree.
    void StoreGroups();

    bool HasSelection() const { return SelectedItem() != nullptr; }
    QTreeWidgetItem* SelectedItem() const;
    // The group of the selected item: the item itself, or its parent when a member is
    // selected; null without a selection.
    QTreeWidgetItem* SelectedGroup() const;

    // Run the entry dialog on this tree: for a new group, or on the selected item's group
    // (nothing without a selection).
    void CreateGroup();
    void ModifyGroup();
    // Deletes the selected item; a group goes with its members, and a group that loses its
    // last member goes too.
    void DeleteSelected();

    // A new root item at the end, with one child per member in the given order.
    QTreeWidgetItem* AppendGroup(const QString& name, const QStringList& members);

    static QStringList MembersOf(const QTreeWidgetItem* group);

private:
    Settings& settings;
};
