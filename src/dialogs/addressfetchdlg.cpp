#include "dialogs/addressfetchdlg.h"

#include "platform/messagebox.h"
#include "res/resource.h"
#include "widgets/dialogframe.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

CAddressFetchDlg::CAddressFetchDlg(const QByteArray& pageAddress, quint16 port, QWidget* parent)
    : QDialog(parent), text(pageAddress) {
    setObjectName(QString::number(IDD_ADDRESS_FETCH));
    setWindowTitle(QStringLiteral("Download Status"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    status = new QLabel(this);
    status->setObjectName(QString::number(IDC_FETCH_STATUS));
    // It shows what the server and the page say: never as markup.
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // 172 by 24 dialog units: two lines of text at the dialog's width.
    const QFontMetrics metrics(status->font());
    status->setFixedWidth(metrics.averageCharWidth() * 172 / 4);
    status->setMinimumHeight(metrics.lineSpacing() * 2);
    status->setTextInteractionFlags(Qt::NoTextInteraction);

    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(IDC_DIALOG_CANCEL));
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status, 1);
    layout->addSpacing(metrics.lineSpacing() / 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // No resize: the dialog is as large as its text needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    UseFixedSizeFrame(this);

    socket = std::make_unique<CHttpFetchSocket>(*this, text, port);
}

CAddressFetchDlg::~CAddressFetchDlg() {
    if (socket)
        socket->ForgetDialog();
}

bool CAddressFetchDlg::FetchAddressPage(QByteArray& text, quint16 port) {
    // Owned by a modal dialog in front (Add a New Party), which would block it otherwise. On
    // the heap: that owner may go while the page is fetched, and takes this dialog along.
    const QPointer<CAddressFetchDlg> dialog =
        new CAddressFetchDlg(text, port, QApplication::activeModalWidget());
    // What goes wrong with the fetch is told above this dialog.
    const MessageOwnerScope messageOwner(dialog.data());
    // It blocks only itself: the tray menu, the conversations and the other dialogs keep
    // working while the page is fetched, in a loop of its own as a modal run would have.
    QEventLoop loop;
    connect(dialog.data(), &QDialog::finished, &loop, &QEventLoop::quit);
    connect(dialog.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->show();
    if (dialog && dialog->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!dialog)
        return false;
    const bool accepted = dialog->result() == QDialog::Accepted;
    if (accepted)
        text = dialog->Text();
    delete dialog.data();
    return accepted;
}

void CAddressFetchDlg::SetStatusText(const QString& newText) {
    statusText = newText;
    status->setText(statusText);
}

void CAddressFetchDlg::EndFetch(bool ok, const QByteArray& result) {
    if (ok)
        text = result;
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void CAddressFetchDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started || event->spontaneous())
        return;
    started = true;
    // Centred on the screen, whichever window asked for the page.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The connection starts from the modal loop, so that a failure at once can end it.
    const QPointer<CAddressFetchDlg> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard && guard->socket)
                guard->socket->Connect();
        },
        Qt::QueuedConnection);
}
