/*
 * Builds the Web Dial options page and moves its values between the widgets and the public
 * webdial_ members. OnInitDialog copies members to widgets, and ReadControls copies them back,
 * both on OK and when the ask-for-password box is clicked. ApplyEnabling works from
 * webdial_pass_ask rather than from the check box, so the member has to be up to date before it
 * runs. The members must be filled before OnInitDialog and hold the edited values after OnOK.
 */
#include "options/setupwebdialproperty.h"

#include "res/resource.h"
#include "res/strings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The numeric control id becomes the object name, so findChild can locate a field by it:
// IDC_SETUP_WEBDIAL_ADDR gives "1076". The parent owns the edit.
QLineEdit* NewEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

} // namespace

SetupWebDialProperty::SetupWebDialProperty(QWidget* parent)
    : SetupPage(IDD_SETUP_WEBDIAL, QStringLiteral("Web Dial"), parent) {
    auto* intro = new QLabel(
        QStringLiteral("If you have a web space which is accessible to you via FTP, Kestrova! "
                       "can upload a web page containing your current IP address to it. Other "
                       "Kestrova! users can then type in the page's URL to reach you."),
        this);
    intro->setWordWrap(true);
    addrEdit = NewEdit(this, IDC_SETUP_WEBDIAL_ADDR);
    nameEdit = NewEdit(this, IDC_SETUP_WEBDIAL_NAME);
    passEdit = NewEdit(this, IDC_SETUP_WEBDIAL_PASS);
    // Masked, and copying out of it is refused as well.
    passEdit->setEchoMode(QLineEdit::Password);
    // Asks input methods to treat the text as hidden, not to store it and not to offer word
    // suggestions.
    passEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText);
    passAsk = new QCheckBox(QStringLiteral("As&k for password at time of upload"), this);
    passAsk->setObjectName(QString::number(IDC_SETUP_WEBDIAL_PASS_ASK));
    pathEdit = NewEdit(this, IDC_SETUP_WEBDIAL_PATH);
    fileEdit = NewEdit(this, IDC_SETUP_WEBDIAL_FILE);
    startup = new QCheckBox(
        QStringLiteral("Automatically &Upload to the Web when Kestrova! starts up"), this);
    startup->setObjectName(QString::number(IDC_SETUP_WEBDIAL_STARTUP));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(QStringLiteral("Upload Server &Address"), addrEdit);
    form->addRow(QStringLiteral("Login &Name"), nameEdit);
    form->addRow(QStringLiteral("Login &Password"), passEdit);
    // The empty label keeps the check box in the field column, directly under the password it
    // governs.
    form->addRow(QString(), passAsk);
    form->addRow(QStringLiteral("Upload &Path"), pathEdit);
    form->addRow(QStringLiteral("Upload &Filename"), fileEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addWidget(startup);
    // Takes up spare height, so the controls stay together at the top when the page is taller than
    // they need.
    layout->addStretch(1);

    // Uses clicked, which setChecked does not emit. With toggled, the first setChecked in
    // OnInitDialog could run ReadControls while the edits are still empty and overwrite the values
    // about to be loaded.
    connect(passAsk, &QCheckBox::clicked, this, [this] {
        ReadControls();
        ApplyEnabling();
    });
}

void SetupWebDialProperty::OnInitDialog() {
    passAsk->setChecked(webdial_pass_ask);
    addrEdit->setText(webdial_addr);
    fileEdit->setText(webdial_file);
    pathEdit->setText(webdial_path);
    nameEdit->setText(webdial_name);
    passEdit->setText(webdial_pass);
    startup->setChecked(webdial_startup);
    addrEdit->setToolTip(LoadString(IDS_TIP_SETUP_WEBDIAL_ADDR));
    nameEdit->setToolTip(LoadString(IDS_TIP_SETUP_WEBDIAL_NAME));
    passEdit->setToolTip(LoadString(IDS_TIP_SETUP_WEBDIAL_PASS));
    pathEdit->setToolTip(LoadString(IDS_TIP_SETUP_WEBDIAL_PATH));
    fileEdit->setToolTip(LoadString(IDS_TIP_SETUP_WEBDIAL_FILE));
    // Needed here because setting the check box from code does not run the click handler.
    ApplyEnabling();
}

void SetupWebDialProperty::ReadControls() {
    webdial_pass_ask = passAsk->isChecked();
    webdial_addr = addrEdit->text();
    webdial_file = fileEdit->text();
    webdial_path = pathEdit->text();
    webdial_name = nameEdit->text();
    webdial_pass = passEdit->text();
    webdial_startup = startup->isChecked();
}

void SetupWebDialProperty::ApplyEnabling() {
    // Disabling leaves the typed text in place, so ReadControls still copies it and clearing the
    // box makes it editable again.
    passEdit->setEnabled(!webdial_pass_ask);
}

void SetupWebDialProperty::OnOK() {
    ReadControls();
}
