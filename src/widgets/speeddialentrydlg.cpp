#include "widgets/speeddialentrydlg.h"

#include "platform/messagebox.h"
#include "res/resource.h"
#include "res/strings.h"
#include "widgets/speeddialtree.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// A member of the list; the list sorts by this order.
class MemberItem : public QListWidgetItem {
public:
    explicit MemberItem(const QString& text) : QListWidgetItem(text) {
        // Items are not editable by default, and without this flag the list's edit triggers would
        // have no effect.
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    }
    bool operator<(const QListWidgetItem& other) const override {
        return CSpeedDialEntryDlg::MemberLess(text(), other.text());
    }
};

} // namespace

bool CSpeedDialEntryDlg::MemberLess(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    // Names that differ only in case still need a fixed order: "Bob" and "bob" tie above, then
    // "Bob" comes first because "B" (66) is below "b" (98).
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

CSpeedDialEntryDlg::CSpeedDialEntryDlg(CSpeedDialTree& tree, Mode mode, QWidget* parent)
    : QDialog(parent), tree(tree), mode(mode) {
    // The numeric resource identifiers serve as object names, here and on the controls that are
    // read or pressed, so each can be found by its number.
    setObjectName(QString::number(IDD_SPEED_DIAL_ENTRY));
    setWindowTitle(QStringLiteral("Add/Modify Speed Dial Entry"));

    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QString::number(IDC_SPEED_DIAL_GROUP_NAME));
    auto* nameLabel = new QLabel(QStringLiteral("Name of this &group"), this);
    nameLabel->setBuddy(nameEdit);

    membersList = new QListWidget(this);
    membersList->setObjectName(QString::number(IDC_SPEED_DIAL_MEMBERS));
    membersList->setViewMode(QListView::ListMode);
    membersList->setSelectionMode(QAbstractItemView::SingleSelection);
    membersList->setEditTriggers(QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed);
    membersList->setSortingEnabled(true);
    auto* membersLabel = new QLabel(QStringLiteral("&Members of this group"), this);
    membersLabel->setBuddy(membersList);

    newEntryButton = new QPushButton(QStringLiteral("&New Entry..."), this);
    newEntryButton->setObjectName(QString::number(IDC_SPEED_DIAL_NEW_ENTRY));
    // Buttons in a QDialog are auto-default, so with the focus here Enter would press this one
    // instead of OK.
    newEntryButton->setAutoDefault(false);
    connect(newEntryButton, &QPushButton::clicked, this, &CSpeedDialEntryDlg::OnNewEntry);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDC_DIALOG_OK));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSpeedDialEntryDlg::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(IDC_DIALOG_CANCEL));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CSpeedDialEntryDlg::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(nameLabel, 0, 0, 1, 2);
    layout->addWidget(nameEdit, 1, 0, 1, 2);
    layout->addWidget(membersLabel, 2, 0, 1, 2);
    layout->addWidget(membersList, 3, 0, 3, 1);
    layout->addWidget(ok, 3, 1);
    layout->addWidget(cancel, 4, 1, Qt::AlignTop);
    layout->addWidget(newEntryButton, 6, 0, Qt::AlignLeft);
    // The list spans rows 3 to 5 and row 5 takes the spare height, so the list grows while OK and
    // Cancel stay at the top beside it.
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(0, 1);

    if (mode == Mode::Create) {
        setWindowTitle(QStringLiteral("Add a new Speed Dial group"));
    } else {
        setWindowTitle(QStringLiteral("Modify selected Speed Dial group"));
        // With no group selected the fields stay empty.
        if (const QTreeWidgetItem* group = tree.SelectedGroup()) {
            nameEdit->setText(group->text(0));
            for (const QString& member : CSpeedDialTree::MembersOf(group))
                AddMember(member);
        }
    }

    nameEdit->setToolTip(LoadString(IDS_TIP_GROUP_NAME));
    membersList->setToolTip(LoadString(IDS_TIP_GROUP_MEMBERS));
    newEntryButton->setToolTip(LoadString(IDS_TIP_NEW_ENTRY));
    resize(sizeHint().expandedTo(QSize(330, 280)));
}

QString CSpeedDialEntryDlg::GroupName() const {
    return nameEdit->text();
}

QStringList CSpeedDialEntryDlg::Members() const {
    QStringList members;
    for (int i = 0; i < membersList->count(); ++i)
        members.append(membersList->item(i)->text());
    return members;
}

QListWidgetItem* CSpeedDialEntryDlg::AddMember(const QString& text) {
    auto* item = new MemberItem(text);
    membersList->addItem(item);
    membersList->sortItems(Qt::AscendingOrder);
    // Callers get the item, not its row, because sorting may move the row.
    return item;
}

void CSpeedDialEntryDlg::OnNewEntry() {
    // Selected, so that a click or F2 starts editing it.
    membersList->setCurrentItem(AddMember(QStringLiteral("user@example.com")));
}

void CSpeedDialEntryDlg::accept() {
    const QString name = GroupName();
    const QStringList members = Members();
    if (name.isEmpty() || members.isEmpty()) {
        ShowMessage(
            MessageKind::Warning,
            QStringLiteral(
                "You have to specify the name of the group and the members of this group!"));
        return;
    }
    if (mode == Mode::Modify)
        delete tree.SelectedGroup();
    tree.AppendGroup(name, members);
    QDialog::accept();
}
