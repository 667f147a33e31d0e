/*
 * Reads the talk daemon's bind address and ports from the environment, starting from the defaults
 * in TalkEndpoint. Each variable is judged separately, so one unusable value leaves the others in
 * force.
 */
#include "platform/talkendpoint.h"

namespace {

quint16 PortFromEnvironment(const char* name, quint16 fallback) {
    bool ok = false;
    const uint value = qEnvironmentVariable(name).toUInt(&ok);
    // Unset, non-numeric, 0 and 65536 all give the fallback; "1518" gives 1518.
    return ok && value > 0 && value <= 65535 ? quint16(value) : fallback;
}

} // namespace

TalkEndpoint TalkEndpoint::FromEnvironment() {
    TalkEndpoint endpoint;
    const QString address = qEnvironmentVariable("KESTROVA_TALK_ADDRESS");
    QHostAddress parsed;
    // An IPv6 address such as "::1" parses but is ignored, leaving the default of all interfaces.
    if (!address.isEmpty() && parsed.setAddress(address) &&
        parsed.protocol() == QAbstractSocket::IPv4Protocol)
        endpoint.bindAddress = parsed;
    endpoint.newFormPort = PortFromEnvironment("KESTROVA_TALK_PORT", endpoint.newFormPort);
    endpoint.oldFormPort = PortFromEnvironment("KESTROVA_OTALK_PORT", endpoint.oldFormPort);
    return endpoint;
}

QHostAddress TalkEndpoint::HandOverAddress() const {
    if (bindAddress.isLoopback())
        return bindAddress;
    return QHostAddress(QHostAddress::LocalHost);
}
