// Feeds arbitrary datagrams to the decoders of the talk daemon: the hand-over recogniser, the
// old-form translations and Dispatch. Each input is a sequence of datagrams that meet a fresh
// session table, so an ANNOUNCE can be looked up or deleted by a later datagram of the same
// input, and no input depends on those before it.
//
// Input: a flags byte (bit 0: allow_any_username; bits 1-2: the answer mode; bit 3: no
// defaultuser), then records: a selector byte (bits 0-1: a new-form request of 84 bytes, an
// old-form request of 76, an old response of 24, or the rest of the input as one datagram),
// followed by the datagram's bytes; bit 2 of the selector: the datagram comes from another
// host than the one its ctl_addr names.
#include "fuzzsupport.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/serversocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

namespace {

struct Daemon {
    Daemon() {
        endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
        endpoint.newFormPort = 0; // any free port: the fuzzer never sends
        endpoint.oldFormPort = 0;
        identity.loginName = QStringLiteral("alice");
        engine = new CTalkEngine(endpoint, settings, identity, nullptr);
        engine->Start();
    }
    TalkEndpoint endpoint;
    Settings settings;
    LocalIdentity identity;
    CTalkEngine* engine = nullptr;
};

Daemon& TheDaemon() {
    static Daemon daemon;
    return daemon;
}

void OneDatagram(Daemon& daemon, QByteArrayView bytes, bool fromElsewhere) {
    if (bytes.size() == kOldCtlMsgSize && IsHandOverPacket(bytes))
        return; // never dispatched as a request
    CTL_MSG request;
    CServerSocket* daemonObject = daemon.engine->NewFormDaemon();
    if (bytes.size() >= kCtlMsgSize) {
        request = RequestFromBytes(bytes);
        // The codec gives back the bytes it read, but for the pad and the addresses' zeros.
        QByteArray expected = bytes.first(kCtlMsgSize).toByteArray();
        expected[3] = 0;
        expected.replace(16, 8, QByteArray(8, '\0'));
        expected.replace(32, 8, QByteArray(8, '\0'));
        Check(RequestBytes(request) == expected);
    } else if (bytes.size() >= kOldCtlMsgSize) {
        request = DecodeOldRequest(bytes);
        daemonObject = daemon.engine->OldFormDaemon();
        // Names must come out terminated within their fields.
        Check(request.l_name[9] == 0 && request.r_name[9] == 0);
        Check(EncodeOldRequest(request).size() == kOldCtlMsgSize);
    } else if (bytes.size() >= kCtlResponseSize) {
        const CTL_RESPONSE response = DecodeOldResponse(bytes);
        Check(response.vers == 1 && EncodeOldResponse(response).size() == kOldCtlResponseSize);
        return;
    } else {
        return;
    }
    const uint8_t type = request.type;
    const size_t ringing = daemon.engine->Sessions().PendingSessions().size();
    CTL_RESPONSE response;
    const quint32 claimed = request.ctl_addr.address;
    daemonObject->Dispatch(request, response, fromElsewhere ? claimed ^ 1u : claimed);
    Check(response.type == type);
    Check(response.answer <= BADCTLADDR || response.answer == NO_REPLY);
    // Only an ANNOUNCE is held back, and only an ANNOUNCE rings.
    Check(response.answer != NO_REPLY || type == ANNOUNCE);
    Check(daemon.engine->Sessions().PendingSessions().size() <= ringing + (type == ANNOUNCE));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheDaemon();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Daemon& daemon = TheDaemon();
    static const RequestMode modes[] = {RequestMode::Enabled, RequestMode::RefuseAll,
                                        RequestMode::NotHere, RequestMode::Enabled};
    daemon.settings.allow_any_username = data[0] & 1;
    daemon.engine->SetRequestMode(modes[(data[0] >> 1) & 3]);
    daemon.settings.defaultuser = (data[0] & 8) ? QString() : QStringLiteral("Ally");

    size_t at = 1;
    while (at < size) {
        const uint8_t selector = data[at++];
        static const size_t sizes[] = {kCtlMsgSize, kOldCtlMsgSize, kCtlResponseSize, 0};
        size_t length = sizes[selector & 3];
        if (length == 0 || length > size - at)
            length = size - at;
        OneDatagram(daemon,
                    QByteArrayView(reinterpret_cast<const char*>(data + at), qsizetype(length)),
                    selector & 4);
        at += length;
    }
    daemon.engine->Sessions().TeardownAll();
    Check(daemon.engine->Sessions().PendingSessions().empty());
    Check(daemon.engine->Sessions().OpenSessions().empty());
    return 0;
}
