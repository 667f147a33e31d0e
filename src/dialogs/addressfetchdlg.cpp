#include "dialogs/addressfetchdlg.h"

#include "platform/messagebox.h"
#include "res/resource.h"
#include "widgets/dialogframe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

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

CAddressFetchDlg*
CAddressFetchDlg::StartFetch(const QByteArray& url, quint16 port,
                             std::function<void(const std::optional<QByteArray>&)> done) {
    // No owner: whatever window asked may go while the page is on its way.
    auto* dialog = new CAddressFetchDlg(url, port, nullptr);
    auto told = std::make_shared<bool>(false);
    auto tell = [told, done = std::move(done)](const std::optional<QByteArray>& line) {
        if (std::exchange(*told, true))
            return;
        done(line);
    };
    connect(dialog, &QObject::destroyed, [tell] { tell(std::nullopt); });
    connect(dialog, &QDialog::finished, dialog, [dialog, tell](int result) {
        const QPointer<CAddressFetchDlg> guard(dialog);
        if (result == QDialog::Accepted)
            tell(dialog->Text());
        else
            tell(std::nullopt);
        if (guard)
            guard->RetireWhenUnused();
    });
    dialog->show();
    return dialog;
}

void CAddressFetchDlg::RetireWhenUnused() {
    // A box that tells the failure is this dialog's child; it goes first.
    for (QMessageBox* box : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
        connect(box, &QObject::destroyed, this, &CAddressFetchDlg::RetireWhenUnused,
                Qt::QueuedConnection);
        return;
    }
    deleteLater();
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
