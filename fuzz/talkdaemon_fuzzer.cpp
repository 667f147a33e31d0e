// Feeds arbitrary datagrams to the decoders of the talk daemon: the hand-over recogniser, the
// old-form translations and Dispatch with an empty session table.
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/serversocket.h"
#include "talk/talkengine.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

struct Daemon {
    Daemon() {
        endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
        endpoint.newFormPort = 0; // any free port: the fuzzer never sends
        endpoint.oldFormPort = 0;
        identity.loginName = QStringLiteral("alice");
        settings.defaultuser = QStringLiteral("Ally");
        engine = new CTalkEngine(endpoint, settings, identity, nullptr);
        engine->Start();
    }
    TalkEndpoint endpoint;
    Settings settings;
    LocalIdentity identity;
    CTalkEngine* engine = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Daemon daemon;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (bytes.size() == kOldCtlMsgSize && IsHandOverPacket(bytes))
        return 0; // never dispatched as a request
    CTL_MSG request;
    CServerSocket* daemonObject = daemon.engine->NewFormDaemon();
    if (bytes.size() >= kCtlMsgSize) {
        request = RequestFromBytes(bytes);
    } else if (bytes.size() >= kOldCtlMsgSize) {
        request = DecodeOldRequest(bytes);
        daemonObject = daemon.engine->OldFormDaemon();
        // Names must come out terminated within their fields.
        if (request.l_name[9] != 0 || request.r_name[9] != 0)
            std::abort();
    } else if (bytes.size() >= kCtlResponseSize) {
        const CTL_RESPONSE response = DecodeOldResponse(bytes);
        if (response.vers != 1 || EncodeOldResponse(response).size() != kOldCtlResponseSize)
            std::abort();
        return 0;
    } else {
        return 0;
    }
    CTL_RESPONSE response;
    daemonObject->Dispatch(request, response);
    if (response.type != request.type)
        std::abort();
    if (response.answer > BADCTLADDR && response.answer != NO_REPLY)
        std::abort();
    return 0;
}
