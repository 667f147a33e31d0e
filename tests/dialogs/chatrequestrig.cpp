#include "chatrequestrig.h"

#include "dialogs/chatrequestdlg.h"
#include "talk/sessionmanager.h"

#include <QTest>

#include <utility>

RingingDialog* DialogUi::CreateRingingDialog(CSession& session) {
    if (!engine)
        return nullptr;
    CChatRequestDlg* dialog = CChatRequestDlg::Create(*engine, session, sound);
    dialogs.append(dialog);
    owned.append(dialog);
    QObject::connect(dialog, &CChatRequestDlg::ended, dialog, [this, dialog] {
        owned.removeOne(dialog);
        dialog->deleteLater();
    });
    return dialog;
}

DialogUi::~DialogUi() {
    for (const QPointer<CChatRequestDlg>& dialog : std::exchange(owned, {}))
        delete dialog.data();
}

bool DialogUi::MayRing(const QByteArray& callerHost) {
    return CChatRequestDlg::MayRing(callerHost);
}

DialogRig::DialogRig(const QString& address, quint16 newFormPort, quint16 oldFormPort,
                     const QString& loginName)
    : rig(address, newFormPort, oldFormPort, loginName), ui(rig.ui, sound) {
    ui.engine = rig.engine.get();
    rig.engine->SetUi(&ui);
}

DialogRig::~DialogRig() {
    // The engine goes first, while the windows it reaches still exist.
    rig.engine.reset();
    ui.engine = nullptr;
    // Dialogs that have ended are gone once their deferred deletion runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The count is one-based: 2 waits for the second dialog created and returns it.
CChatRequestDlg* DialogRig::WaitForDialog(int count) {
    if (!QTest::qWaitFor([&] { return ui.dialogs.size() >= count; }, 10000))
        return nullptr;
    return ui.dialogs.at(count - 1);
}

CSession* DialogRig::OpenConversationWith(const QByteArray& address, const QByteArray& terminal) {
    return rig.engine->Sessions().CallAddress(address, terminal, nullptr, std::nullopt);
}
