#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class CSpeedDialTree;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// "Add/Modify Speed Dial Entry": creates a group at the end of a speed-dial tree, or rewrites
// the tree's selected group (which then moves to the end). The members list keeps itself
// sorted and its entries are edited in place. Cancel leaves the tree as it was.
class CSpeedDialEntryDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Create, Modify };

    CSpeedDialEntryDlg(CSpeedDialTree& tree, Mode mode, QWidget* parent = nullptr);

    QString GroupName() const;
    // The members in the list's (sorted) order.
    QStringList Members() const;

    // "&New Entry...": a placeholder member for the user to edit in place.
    void OnNewEntry();

    // The members list's order: letters compared without case first, so that "Bob" and
    // "bob" sit together, then exactly, so that the order is total.
    static bool MemberLess(const QString& a, const QString& b);

public slots:
    void accept() override;

private:
    QListWidgetItem* AddMember(const QString& text);

    CSpeedDialTree& tree;
    const Mode mode;
    QLineEdit* nameEdit = nullptr;
    QListWidget* membersList = nullptr;
    QPushButton* newEntryButton = nullptr;
};
