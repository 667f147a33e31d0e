#pragma once

#include <QByteArray>
#include <QString>

// What an address page fetch needs of its status dialog. The widgets implement it; tests
// record.
class FetchDialog {
public:
    virtual ~FetchDialog() = default;

    // Shows the progress of the fetch in the status control.
    virtual void SetStatusText(const QString& text) = 0;
    // Ends the dialog: IDOK with the result line, or IDCANCEL (result empty).
    virtual void EndFetch(bool ok, const QByteArray& result) = 0;
};
