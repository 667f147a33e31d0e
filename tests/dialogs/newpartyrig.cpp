#include "newpartyrig.h"

#include "platform/latin1.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QCoreApplication>

NewPartyRig::NewPartyRig()
    : rig(QStringLiteral("127.0.0.1"), ports.newForm, ports.oldForm, QStringLiteral("alice")),
      ui(rig.ui) {
    rig.engine->SetUi(&ui);
    started = rig.Start();
}

NewPartyRig::~NewPartyRig() {
    rig.engine.reset();
    // Deferred deletes otherwise wait for an event loop, so they run here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<CSession*> NewPartyRig::OpenSessions() const {
    QList<CSession*> sessions;
    for (const auto& session : rig.Sessions().OpenSessions())
        sessions.prepend(session.get());
    return sessions;
}

QStringList PartyNames(const CSession* session) {
    QStringList names;
    if (!session)
        return names;
    for (const auto& party : session->Parties()) {
        names.append(BytesToText(FieldText(party->Request().l_name)) + u'@' +
                     BytesToText(party->HostText().value_or(QByteArray())));
    }
    return names;
}
