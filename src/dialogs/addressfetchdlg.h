#pragma once

#include "webdial/fetchdialog.h"
#include "webdial/httpfetchsocket.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;

// "Download Status": the dialog under which an address page is fetched. It shows the fetch's
// progress and offers Cancel; the fetch ends with it. It blocks only itself: its loop keeps
// sockets, the timer and the other windows working, so a second fetch can run nested inside
// it.
class CAddressFetchDlg final : public QDialog, public FetchDialog {
    Q_OBJECT
public:
    CAddressFetchDlg(const QByteArray& pageAddress, quint16 port, QWidget* parent = nullptr);
    ~CAddressFetchDlg() override;

    // Fetches the page at text under the dialog. True with the result line in text; false,
    // text unchanged, when the fetch failed (and said why) or was cancelled.
    static bool FetchAddressPage(QByteArray& text, quint16 port);

    // The text buffer: the page address until the socket has taken it, at the end the result.
    const QByteArray& Text() const { return text; }
    const QString& StatusText() const { return statusText; }
    CHttpFetchSocket* Socket() const { return socket.get(); }

    void SetStatusText(const QString& text) override;
    void EndFetch(bool ok, const QByteArray& result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QByteArray text;
    QString statusText;
    QLabel* status;
    QPushButton* cancel;
    std::unique_ptr<CHttpFetchSocket> socket;
    bool started = false;
};
