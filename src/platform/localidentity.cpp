#include "platform/localidentity.h"

#include "platform/hostlookup.h"
#include "platform/messagebox.h"
#include "res/resource.h"
#include "res/strings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool IsLoopback(const QByteArray& address) {
    return address.size() == 4 && quint8(address[0]) == 127;
}

std::optional<QByteArray> FirstInterfaceAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<QByteArray> found;
    for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        found = QByteArray(reinterpret_cast<const char*>(&in->sin_addr.s_addr), 4);
    }
    // Safe to release now because found holds a copy of the four bytes, not a pointer into the
    // list.
    freeifaddrs(list);
    return found;
}

} // namespace

QString DottedText(const QByteArray& address) {
    if (address.size() != 4)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(address[0]))
        .arg(quint8(address[1]))
        .arg(quint8(address[2]))
        .arg(quint8(address[3]));
}

std::optional<QByteArray> LocalIdentity::DefaultHostName() {
    char buffer[100] = {};
    // Passing one byte less than the buffer keeps its last zero, so a truncated name is still
    // terminated.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    return QByteArray(buffer);
}

std::optional<QByteArray> LocalIdentity::DefaultLookUp(const QByteArray& hostName) {
    return LookUpAvoidingLoopback(hostName, LookUpHostAddress, FirstInterfaceAddress);
}

std::optional<QByteArray> LocalIdentity::LookUpAvoidingLoopback(
    const QByteArray& hostName,
    const std::function<std::optional<QByteArray>(const QByteArray&)>& resolve,
    const std::function<std::optional<QByteArray>()>& firstInterface) {
    const auto address = resolve(hostName);
    if (!address)
        return std::nullopt;
    if (IsLoopback(*address)) {
        // With no usable interface, for instance when offline, the loopback address is still
        // returned rather than a failure.
        if (auto other = firstInterface())
            return other;
    }
    return address;
}

bool LocalIdentity::RefreshIdentity() {
    if (addressOverride.isEmpty() || address.isEmpty()) {
        address.clear();
        const auto hostName = readHostName();
        if (!hostName) {
            ShowMessage(MessageKind::Error, LoadString(IDS_NO_HOSTNAME));
            return false;
        }
        const auto found = lookUpHost(*hostName);
        if (!found || found->isEmpty()) {
            ShowMessage(MessageKind::Error, LoadString(IDS_NO_HOST_ADDRESS));
            return false;
        }
        address = *found;
        dottedAddress = DottedText(address);
    }
    if (!addressOverride.isEmpty()) {
        dottedAddress = addressOverride;
        in_addr parsed{};
        if (inet_pton(AF_INET, addressOverride.toLatin1().constData(), &parsed) != 1)
            parsed.s_addr = INADDR_NONE;
        address = QByteArray(reinterpret_cast<const char*>(&parsed.s_addr), 4);
    }
    return true;
}

void LocalIdentity::SetLoginName(const QString& accountName) {
    // "administrator" becomes "administrat"; shorter names stay whole.
    loginName = accountName.left(kMaxLoginName);
}

std::optional<QString> LocalIdentity::ReadAccountName() {
    const passwd* entry = getpwuid(geteuid());
    if (!entry || !entry->pw_name || !*entry->pw_name)
        return std::nullopt;
    // Copies the name out of storage that a later getpwuid call may overwrite.
    return QString::fromLocal8Bit(entry->pw_name);
}
