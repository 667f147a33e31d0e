/*
 * Lets the user change a page's font, text colour and background through the common dialogs and
 * shows the result in a sample. Both handlers work alike: ask, leave everything as it is when no
 * choice comes back, otherwise store the values and pass them to the sample.
 */
#include "options/setupfontpage.h"

#include "res/resource.h"
#include "res/strings.h"
#include "widgets/commondialogs.h"
#include "options/samplebutton.h"

#include <QPushButton>

SetupFontPage::SetupFontPage(int templateId, const QString& caption, CommonDialogs& dialogs,
                             QWidget* parent)
    : SetupPage(templateId, caption, parent), dialogs(dialogs) {
    fontButton = new QPushButton(QStringLiteral("Fo&nt..."), this);
    fontButton->setObjectName(QString::number(IDC_SETUP_FONT));
    fontButton->setAutoDefault(false);
    backgroundButton = new QPushButton(QStringLiteral("&Backgnd..."), this);
    backgroundButton->setObjectName(QString::number(IDC_SETUP_BACKGROUND));
    backgroundButton->setAutoDefault(false);
    sample = new CSampleButton(this);
    sample->setObjectName(QString::number(IDC_SETUP_SAMPLE));
    connect(fontButton, &QPushButton::clicked, this, &SetupFontPage::OnFont);
    connect(backgroundButton, &QPushButton::clicked, this, &SetupFontPage::OnBackground);
    fontButton->setToolTip(LoadString(IDS_TIP_SETUP_FONT));
    backgroundButton->setToolTip(LoadString(IDS_TIP_SETUP_BACKGROUND));
}

// The sample holds its own copies, so this has to be called after a change to the font or either
// colour.
void SetupFontPage::RedrawSample() {
    sample->SetSample(font, textColor, backgroundColor);
}

void SetupFontPage::OnFont() {
    CommonDialogs::FontRequest request;
    // Height 0 stands for no font set; the request then goes out without an initial font.
    if (font.lfHeight != 0)
        request.initialFont = font;
    request.color = textColor;
    const auto choice = dialogs.ChooseFont(window(), request);
    if (!choice)
        return;
    // The font dialog returns a colour with the font, so both change together.
    textColor = choice->color;
    font = choice->font;
    RedrawSample();
    update();
}

void SetupFontPage::OnBackground() {
    const auto color = dialogs.ChooseColor(window(), backgroundColor);
    if (!color)
        return;
    backgroundColor = *color;
    RedrawSample();
    update();
}
