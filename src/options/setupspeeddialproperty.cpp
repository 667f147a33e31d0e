/*
 * Shows the speed-dial groups in a tree with buttons to create, modify and delete them. The
 * buttons are wired straight to the tree, which carries out the edits; this page only decides when
 * two of them are enabled. OnInitDialog has the tree fill itself, and OnOK has it store the
 * result, so a page that was not opened stores nothing.
 */
#include "options/setupspeeddialproperty.h"

#include "widgets/speeddialtree.h"
#include "res/resource.h"
#include "res/strings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Id(int id) {
    return QString::number(id);
}

} // namespace

SetupSpeedDialProperty::SetupSpeedDialProperty(Settings& settings, QWidget* parent)
    : SetupPage(IDD_SETUP_SPEED_DIAL, QStringLiteral("Speed Dial"), parent) {
    tree = new CSpeedDialTree(settings, this);
    tree->setObjectName(Id(IDC_SETUP_SPEED_DIAL_TREE));
    createButton = new QPushButton(QStringLiteral("C&reate Group..."), this);
    createButton->setObjectName(Id(IDC_SETUP_SPEED_DIAL_CREATE));
    deleteButton = new QPushButton(QStringLiteral("&Delete Group"), this);
    deleteButton->setObjectName(Id(IDC_SETUP_DELETE));
    modifyButton = new QPushButton(QStringLiteral("&Modify Group..."), this);
    modifyButton->setObjectName(Id(IDC_SETUP_SPEED_DIAL_MODIFY));
    // Keeps Enter with the dialog's default button when one of these has the focus.
    for (QPushButton* button : {createButton, deleteButton, modifyButton})
        button->setAutoDefault(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(createButton);
    buttons->addWidget(modifyButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tree, 1);
    layout->addLayout(buttons);

    // The tree's operations read nothing from other controls, so there is nothing to read
    // back before them.
    connect(createButton, &QPushButton::clicked, tree, &CSpeedDialTree::CreateGroup);
    connect(modifyButton, &QPushButton::clicked, tree, &CSpeedDialTree::ModifyGroup);
    connect(deleteButton, &QPushButton::clicked, tree, &CSpeedDialTree::DeleteSelected);
    // Rechecks the buttons whenever the selection changes, also when an edit in the tree causes
    // it.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &SetupSpeedDialProperty::ApplyEnabling);
}

// Creating a group needs no selection, so that button is left alone.
void SetupSpeedDialProperty::ApplyEnabling() {
    const bool selected = tree->HasSelection();
    deleteButton->setEnabled(selected);
    modifyButton->setEnabled(selected);
}

void SetupSpeedDialProperty::OnInitDialog() {
    // Sets the starting state of the buttons; later changes of selection arrive through the signal
    // connected in the constructor.
    ApplyEnabling();
    tree->FillGroups();
    tree->setToolTip(LoadString(IDS_TIP_SPEED_DIAL_PAGE));
    createButton->setToolTip(LoadString(IDS_TIP_CREATE_GROUP));
    deleteButton->setToolTip(LoadString(IDS_TIP_DELETE_GROUP));
    modifyButton->setToolTip(LoadString(IDS_TIP_MODIFY_GROUP));
}

void SetupSpeedDialProperty::OnOK() {
    tree->StoreGroups();
}
