#pragma once

#include <QDialog>

struct Settings;
class CommonDialogs;
class LocalIdentity;
class QPushButton;
class QTabWidget;
class SetupHistory;
class SetupPage;
class SetupServerProperty;
class SetupSpeedDialProperty;
class SetupUserProperty;
class SetupWebDialProperty;
class SoundPlayer;

// "Settings for Kestrova!": the five option pages with OK and Cancel. Nothing is applied while
// the sheet is open. OK runs the OK handling of every page that was shown (the Speed Dial and
// History pages store their lists into Settings there); the owner then takes the other
// pages' values with StoreValues. Cancel and the close box discard everything.
class SetupPropertySheet : public QDialog {
    Q_OBJECT
public:
    // The pages read the speed-dial list and the history from settings when first shown; the
    // You page determines the identity afresh as it is made.
    SetupPropertySheet(Settings& settings, LocalIdentity& identity, CommonDialogs& dialogs,
                       SoundPlayer& sound, QWidget* parent = nullptr);
    ~SetupPropertySheet() override;

    // Settings into the You, Remote Party and Web Dial pages, before the sheet is shown.
    void FillPages(const Settings& settings);
    // Those pages' values back into settings after OK; the set name without leading and
    // trailing white space.
    void StoreValues(Settings& settings) const;

    // Brings the open sheet to the front.
    void BringToFront();

    // Leading, then trailing blanks (space, tab, CR, LF, VT, FF) off.
    static QString StripBlanks(const QString& text);

    QTabWidget* Tabs() const { return tabs; }
    SetupUserProperty* UserPage() const { return userPage; }
    SetupServerProperty* ServerPage() const { return serverPage; }
    SetupSpeedDialProperty* SpeedDialPage() const { return speedDialPage; }
    SetupHistory* HistoryPage() const { return historyPage; }
    SetupWebDialProperty* WebDialPage() const { return webDialPage; }
    QList<SetupPage*> Pages() const;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* tabs = nullptr;
    SetupUserProperty* userPage = nullptr;
    SetupServerProperty* serverPage = nullptr;
    SetupSpeedDialProperty* speedDialPage = nullptr;
    SetupHistory* historyPage = nullptr;
    SetupWebDialProperty* webDialPage = nullptr;
    QPushButton* applyButton = nullptr;
    bool placed = false;
};
