#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Who and where the local user is: the account name, and this machine's IPv4 address as text
// and as bytes in network order.
class LocalIdentity {
public:
    static constexpr int kMaxLoginName = 11;

    QString loginName;     // at most 11 characters; empty when unknown
    QString dottedAddress; // the address as dotted text, or the override
    QByteArray address;    // network order, as the look-up gave it; empty when unknown

    // The "setting_address" override: dotted text, empty for none.
    QString addressOverride;

    // Determines the address again. Shows message 61205 or 61206 and returns false when the
    // host name cannot be read or does not resolve.
    bool RefreshIdentity();

    // Sets loginName from the account name, cut to its first 11 characters.
    void SetLoginName(const QString& accountName);

    // The effective user's account name; nullopt when it cannot be read.
    static std::optional<QString> ReadAccountName();

    // Stand-ins for the operating system, replaceable in tests.
    std::function<std::optional<QByteArray>()> readHostName = DefaultHostName;
    std::function<std::optional<QByteArray>(const QByteArray&)> lookUpHost = DefaultLookUp;

    static std::optional<QByteArray> DefaultHostName();
    // First IPv4 address of the host name. A loopback answer (Debian maps the host name to
    // 127.0.1.1) is replaced by the first up, non-loopback interface address when there is one,
    // since a loopback address in talk requests makes every call from elsewhere fail.
    static std::optional<QByteArray> DefaultLookUp(const QByteArray& hostName);
    // DefaultLookUp with its two system services passed in: resolve gives the host name's first
    // IPv4 address, firstInterface the first up, non-loopback interface address.
    static std::optional<QByteArray> LookUpAvoidingLoopback(
        const QByteArray& hostName,
        const std::function<std::optional<QByteArray>(const QByteArray&)>& resolve,
        const std::function<std::optional<QByteArray>()>& firstInterface);
};

// Dotted text of four address bytes.
QString DottedText(const QByteArray& address);
