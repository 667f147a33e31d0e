#pragma once

#include "webdial/fetchdialog.h"
#include "webdial/httpfetchsocket.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

// "Download Status": the dialog under which an address page is fetched. It shows the fetch's
// progress and offers Cancel; the fetch ends with it. It blocks nothing and runs no loop of its
// own: the fetch goes on from the program's event loop, and its end is told to whoever started
// it.
class CAddressFetchDlg final : public QDialog, public FetchDialog {
    Q_OBJECT
public:
    CAddressFetchDlg(const QByteArray& pageAddress, quint16 port, QWidget* parent = nullptr);
    ~CAddressFetchDlg() override;

    // Starts fetching the page at url under a dialog of its own and returns it. done runs once:
    // with the result line, or with nothing when the fetch failed (and said why), was cancelled
    // or its dialog went (closing the dialog cancels the fetch). The dialog deletes itself once
    // done has run and the boxes that tell its failure are gone.
    static CAddressFetchDlg* StartFetch(const QByteArray& url, quint16 port,
                                        std::function<void(const std::optional<QByteArray>&)> done);

    // The text buffer: the page address until the socket has taken it, at the end the result.
    const QByteArray& Text() const { return text; }
    const QString& StatusText() const { return statusText; }
    CHttpFetchSocket* Socket() const { return socket.get(); }

    void SetStatusText(const QString& text) override;
    void EndFetch(bool ok, const QByteArray& result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Deletes the dialog once no box of its own is left.
    void RetireWhenUnused();

    QByteArray text;
    QString statusText;
    QLabel* status;
    QPushButton* cancel;
    std::unique_ptr<CHttpFetchSocket> socket;
    bool started = false;
};
