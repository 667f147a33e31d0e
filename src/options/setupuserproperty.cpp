#include "options/setupuserproperty.h"

#include "options/autostartentry.h"
#include "options/samplebutton.h"
#include "platform/localidentity.h"
#include "res/resource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Id(int id) {
    return QString::number(id);
}

} // namespace

SetupUserProperty::SetupUserProperty(LocalIdentity& identity, const QString& defaultUser,
                                     CommonDialogs& dialogs, QWidget* parent)
    : SetupFontPage(IDD_SETUP_USER, QStringLiteral("You"), dialogs, parent) {
    // A failure has shown its message; the texts then use what is known.
    identity.RefreshIdentity();
    haveLoginName = !identity.loginName.isEmpty();
    if (haveLoginName) {
        explanation = QStringLiteral("Others can reach you at the following \"user@address\": ") +
                      identity.loginName + u'@' + identity.dottedAddress +
                      QStringLiteral("\r\nor the following set name:");
    } else {
        explanation = QStringLiteral(
            "Since you are not logged in with Windows NT or 95 network login, I was unable to "
            "determine your username.  Others need this in order to contact you. Please give "
            "an username for yourself:");
    }
    addressLabel = u'@' + identity.dottedAddress;
    setName = defaultUser;
    startAtLogin = AutostartEntry::IsEnabled();

    auto* addressGroup = new QGroupBox(QStringLiteral("Your talk address..."), this);
    explanationEdit = new QPlainTextEdit(addressGroup);
    explanationEdit->setObjectName(Id(IDC_SETUP_USER_EXPLANATION));
    explanationEdit->setReadOnly(true);
    explanationEdit->setFrameShape(QFrame::NoFrame);
    explanationEdit->viewport()->setAutoFillBackground(false);
    explanationEdit->setFocusPolicy(Qt::NoFocus);
    explanationEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    explanationEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    explanationEdit->setFixedHeight(explanationEdit->fontMetrics().lineSpacing() * 4 + 8);
    setNameEdit = new QLineEdit(addressGroup);
    setNameEdit->setObjectName(Id(IDC_SETUP_USER_SET_NAME));
    setNameEdit->setMaxLength(kMaxSetName);
    addressText = new QLabel(QStringLiteral("@..."), addressGroup);
    addressText->setObjectName(Id(IDC_SETUP_USER_ADDRESS));
    addressText->setTextFormat(Qt::PlainText);
    addressText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    allowBoth = new QCheckBox(
        QStringLiteral("&Allow both the default and set names to be reachable"), addressGroup);
    allowBoth->setObjectName(Id(IDC_SETUP_USER_ALLOW_BOTH));
    allowAny = new QCheckBox(QStringLiteral("Allow an&y names to be reachable"), addressGroup);
    allowAny->setObjectName(Id(IDC_SETUP_USER_ALLOW_ANY));
    codePage = new QComboBox(addressGroup);
    codePage->setObjectName(Id(IDC_SETUP_USER_TEXT_CODEPAGE));
    codePage->addItem(QStringLiteral("UTF-8"), uint32_t(TextCodePage::Utf8));
    codePage->addItem(QStringLiteral("Western (Windows-1252)"), uint32_t(TextCodePage::Western));
    auto* codePageLabel = new QLabel(QStringLiteral("Send &text as"), addressGroup);
    codePageLabel->setBuddy(codePage);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(setNameEdit);
    nameRow->addWidget(addressText, 1);
    auto* addressLayout = new QVBoxLayout(addressGroup);
    addressLayout->addWidget(explanationEdit);
    addressLayout->addLayout(nameRow);
    addressLayout->addWidget(allowBoth);
    addressLayout->addWidget(allowAny);
    auto* codePageRow = new QHBoxLayout;
    codePageRow->addWidget(codePageLabel);
    codePageRow->addWidget(codePage);
    codePageRow->addStretch(1);
    addressLayout->addLayout(codePageRow);
    // Eleven characters fit, and no more than a few besides.
    setNameEdit->setFixedWidth(setNameEdit->fontMetrics().horizontalAdvance(QString(14, u'W')));

    auto* fontGroup = new QGroupBox(QStringLiteral("Font for yourself..."), this);
    fontButton->setParent(fontGroup);
    backgroundButton->setParent(fontGroup);
    sample->setParent(fontGroup);
    sample->setMinimumSize(160, 48);
    auto* fontLayout = new QGridLayout(fontGroup);
    fontLayout->addWidget(fontButton, 0, 0);
    fontLayout->addWidget(backgroundButton, 1, 0, Qt::AlignTop);
    fontLayout->addWidget(sample, 0, 1, 3, 1);
    fontLayout->setRowStretch(2, 1);
    fontLayout->setColumnStretch(1, 1);

    startAtLoginBox = new QCheckBox(QStringLiteral("Start Kestrova! when I &log in"), this);
    startAtLoginBox->setObjectName(QStringLiteral("startAtLogin"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(addressGroup);
    layout->addWidget(fontGroup, 1);
    layout->addWidget(startAtLoginBox);
}

void SetupUserProperty::OnInitDialog() {
    // The replacement works on a temporary copy, so explanation itself keeps its CR LF pairs.
    explanationEdit->setPlainText(
        QString(explanation).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    setNameEdit->setText(setName);
    addressText->setText(addressLabel);
    allowBoth->setChecked(allow_both_username);
    allowAny->setChecked(allow_any_username);
    startAtLoginBox->setChecked(startAtLogin);
    codePage->setCurrentIndex(codePage->findData(uint32_t(text_codepage)));
    RedrawSample();
    // Without a login name there is only one name to allow.
    if (!haveLoginName) {
        // The hidden box keeps the check mark set above, so OnOK reads allow_both_username back
        // unchanged.
        allowBoth->setVisible(false);
        allowBoth->setEnabled(false);
    }
}

void SetupUserProperty::OnOK() {
    // Taken as typed; the sheet strips the blanks around it when it stores the name.
    setName = setNameEdit->text();
    allow_both_username = allowBoth->isChecked();
    allow_any_username = allowAny->isChecked();
    startAtLogin = startAtLoginBox->isChecked();
    text_codepage = TextCodePage(codePage->currentData().toUInt());
}
