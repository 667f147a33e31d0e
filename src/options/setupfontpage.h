#pragma once

#include "platform/logfont.h"
#include "options/setuppage.h"

class CommonDialogs;
class CSampleButton;
class QPushButton;

// A page with a font, a text colour and a background colour of its own: "Fo&nt..." (the font
// dialog with the text colour), "&Backgnd..." (the colour dialog) and the sample drawn from
// them. The values are the page's copies; Settings sees them only after the sheet's OK.
class SetupFontPage : public SetupPage {
    Q_OBJECT
public:
    SetupFontPage(int templateId, const QString& caption, CommonDialogs& dialogs,
                  QWidget* parent = nullptr);

    LOGFONT font;
    COLORREF textColor = 0;
    COLORREF backgroundColor = RGB(255, 255, 255);

    void OnFont();
    void OnBackground();

protected:
    // The sample shows the page's current values.
    void RedrawSample();

    QPushButton* fontButton = nullptr;
    QPushButton* backgroundButton = nullptr;
    CSampleButton* sample = nullptr;

private:
    CommonDialogs& dialogs;
};
