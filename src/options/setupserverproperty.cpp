/*
 * Lets the user choose and try the sound for an incoming request and set the remote party's
 * default look. The page's public members are the working values: FillControls shows them,
 * ReadControls takes them back, and ApplyEnabling works from the members, not from the controls.
 * Handlers therefore call ReadControls before they use or change a member. Nothing here writes to
 * Settings; the sheet copies the members after OK.
 */
#include "options/setupserverproperty.h"

#include "widgets/soundplayer.h"
#include "res/resource.h"
#include "res/strings.h"
#include "widgets/commondialogs.h"
#include "options/samplebutton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Object names are the resource ids in decimal, so a control can be found by its id.
QString Id(int id) {
    return QString::number(id);
}

} // namespace

// Each label is followed by its pattern, separated by bars, and a double bar ends the list. The
// string is built on the first call and shared afterwards, so the returned reference stays valid.
const QString& SetupServerProperty::SoundFilter() {
    static const QString filter = QStringLiteral("Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||");
    return filter;
}

// Only builds and connects the controls; their values arrive in OnInitDialog, after the sheet has
// set the members. Both references are kept, so dialogs and sound must outlive the page.
SetupServerProperty::SetupServerProperty(CommonDialogs& dialogs, SoundPlayer& sound,
                                         QWidget* parent)
    : SetupFontPage(IDD_SETUP_SERVER, QStringLiteral("Remote Party"), dialogs, parent),
      dialogs(dialogs), sound(sound) {
    auto* soundGroup = new QGroupBox(
        QStringLiteral("When a talk request is requested by a remote party..."), this);
    playSound = new QCheckBox(QStringLiteral("&Play a sound"), soundGroup);
    playSound->setObjectName(Id(IDC_SETUP_SOUND_PLAY));
    beepMode = new QRadioButton(QStringLiteral("Use &Default System Beep"), soundGroup);
    beepMode->setObjectName(Id(IDC_SETUP_SOUND_BEEP));
    fileMode = new QRadioButton(QStringLiteral("Use the following sound &file"), soundGroup);
    fileMode->setObjectName(Id(IDC_SETUP_SOUND_FILE));
    modeGroup = new QButtonGroup(this);
    // The ids equal the values of sound_mode, 0 for the beep and 1 for the file.
    modeGroup->addButton(beepMode, 0);
    modeGroup->addButton(fileMode, 1);
    pathEdit = new QLineEdit(soundGroup);
    pathEdit->setObjectName(Id(IDC_SETUP_SOUND_PATH));
    chooseButton = new QPushButton(QStringLiteral("C&hoose..."), soundGroup);
    chooseButton->setObjectName(Id(IDC_SETUP_SOUND_CHOOSE));
    chooseButton->setAutoDefault(false);
    loopSound =
        new QCheckBox(QStringLiteral("Pla&y the sound repeatly until you respond"), soundGroup);
    loopSound->setObjectName(Id(IDC_SETUP_SOUND_LOOP));
    testButton = new QPushButton(QStringLiteral("&Test..."), soundGroup);
    testButton->setObjectName(Id(IDC_SETUP_SOUND_TEST));
    testButton->setAutoDefault(false);

    const int indent = 20;
    auto* soundLayout = new QGridLayout(soundGroup);
    soundLayout->addWidget(playSound, 0, 0, 1, 3);
    soundLayout->addWidget(beepMode, 1, 1, 1, 2);
    soundLayout->addWidget(fileMode, 2, 1, 1, 2);
    auto* pathRow = new QHBoxLayout;
    pathRow->addSpacing(indent);
    pathRow->addWidget(pathEdit, 1);
    pathRow->addWidget(chooseButton);
    soundLayout->addLayout(pathRow, 3, 1, 1, 2);
    soundLayout->addWidget(loopSound, 4, 1);
    soundLayout->addWidget(testButton, 4, 2);
    soundLayout->setColumnMinimumWidth(0, indent);
    soundLayout->setColumnStretch(1, 1);

    auto* fontGroup = new QGroupBox(QStringLiteral("Default font for remote party..."), this);
    useRemoteFont =
        new QCheckBox(QStringLiteral("Use &remote party's font if possible"), fontGroup);
    useRemoteFont->setObjectName(Id(IDC_SETUP_USE_REMOTE_FONT));
    // The font button, the background button and the sample come from the base page and move into
    // this box before its grid places them.
    fontButton->setParent(fontGroup);
    backgroundButton->setParent(fontGroup);
    sample->setParent(fontGroup);
    sample->setMinimumSize(160, 48);
    auto* fontLayout = new QGridLayout(fontGroup);
    fontLayout->addWidget(useRemoteFont, 0, 0, 1, 2);
    fontLayout->addWidget(fontButton, 1, 0);
    fontLayout->addWidget(backgroundButton, 2, 0, Qt::AlignTop);
    fontLayout->addWidget(sample, 1, 1, 3, 1);
    fontLayout->setRowStretch(3, 1);
    fontLayout->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(soundGroup);
    layout->addWidget(fontGroup, 1);

    // The enabling rule follows the user's clicks on these three.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(playSound), static_cast<QAbstractButton*>(beepMode),
          static_cast<QAbstractButton*>(fileMode)}) {
        // Qt emits clicked for user actions but not for setChecked, so FillControls does not set
        // this off. ReadControls must come first, or ApplyEnabling would work from the state
        // before the click.
        connect(button, &QAbstractButton::clicked, this, [this] {
            ReadControls();
            ApplyEnabling();
        });
    }
    connect(chooseButton, &QPushButton::clicked, this, &SetupServerProperty::OnChoose);
    connect(testButton, &QPushButton::clicked, this, &SetupServerProperty::OnTest);

    testButton->setToolTip(LoadString(IDS_TIP_SETUP_TEST_SOUND));
    chooseButton->setToolTip(LoadString(IDS_TIP_SETUP_CHOOSE_SOUND));
}

// A sound_mode other than 1 shows as the beep and is read back as 0.
void SetupServerProperty::FillControls() {
    playSound->setChecked(sound_play);
    (sound_mode == 1 ? fileMode : beepMode)->setChecked(true);
    pathEdit->setText(sound_name);
    loopSound->setChecked(sound_loop);
    useRemoteFont->setChecked(sound_use_remote);
}

// Disabled controls are read too, so a typed path survives while the sound is switched off or set
// to the beep.
void SetupServerProperty::ReadControls() {
    sound_play = playSound->isChecked();
    sound_mode = fileMode->isChecked() ? 1 : 0;
    sound_name = pathEdit->text();
    sound_loop = loopSound->isChecked();
    sound_use_remote = useRemoteFont->isChecked();
}

void SetupServerProperty::ApplyEnabling() {
    for (QWidget* control : {static_cast<QWidget*>(beepMode), static_cast<QWidget*>(fileMode),
                             static_cast<QWidget*>(loopSound), static_cast<QWidget*>(testButton)})
        control->setEnabled(sound_play);
    // The path needs both conditions. With sound_play on and sound_mode 0, the two modes, the loop
    // box and the test button are enabled, while the path and its button are not.
    const bool file = sound_play && sound_mode == 1;
    pathEdit->setEnabled(file);
    chooseButton->setEnabled(file);
}

// Needs the members already set; the enabling and the sample are drawn from them as well.
void SetupServerProperty::OnInitDialog() {
    FillControls();
    ApplyEnabling();
    RedrawSample();
}

void SetupServerProperty::OnOK() {
    ReadControls();
}

void SetupServerProperty::OnChoose() {
    // FillControls at the end rewrites every control from the members, so without this read the
    // choice of a file would undo edits made since the last read.
    ReadControls();
    CommonDialogs::OpenFileRequest request;
    request.defaultExtension = QStringLiteral("wav");
    request.filter = SoundFilter();
    request.fileMustExist = true;
    request.hideReadOnly = true;
    request.initialFile = sound_name;
    const auto chosen = dialogs.AskOpenFileName(window(), request);
    // After a cancelled dialog the path stays as typed.
    if (!chosen)
        return;
    sound_name = *chosen;
    // The enabling needs no update, since only the path has changed.
    FillControls();
}

void SetupServerProperty::OnTest() {
    // Tries what the controls show now, including a path just typed, before anything is stored.
    ReadControls();
    // Once, whatever the loop box says.
    if (sound_mode == 1)
        sound.PlayFile(sound_name, false);
    else
        sound.Beep();
}
