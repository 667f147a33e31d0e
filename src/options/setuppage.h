#pragma once

#include <QWidget>

// A page of the options sheet. Its controls are filled from the page's values the first time
// the page is shown (OnInitDialog); only a page that was shown reads them back and runs its
// OK handling when the sheet closes with OK.
class SetupPage : public QWidget {
    Q_OBJECT
public:
    SetupPage(int templateId, const QString& caption, QWidget* parent = nullptr);

    const QString& Caption() const { return caption; }
    bool IsOpened() const { return opened; }
    // Opens the page now if it has not been shown yet.
    void EnsureOpened();
    // The sheet's OK: reads the controls back (when the page was opened) and stores what
    // the page stores itself.
    void RunOK();

protected:
    virtual void OnInitDialog() = 0;
    virtual void OnOK() = 0;
    void showEvent(QShowEvent* event) override;

private:
    const QString caption;
    bool opened = false;
};
