#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// An address page URL as the fetch reads it: the host is the text after the first "//" up to
// the next "/", the path the rest ("/" when there is none). The host is used as it stands: a
// ":port" after it is part of the name and makes the look-up fail, as the page addresses that
// the upload writes never carry one.
class HttpPageAddress {
public:
    // The request is built in a buffer of this size; longer ones are refused.
    static constexpr qsizetype kMaxRequest = 2048;

    explicit HttpPageAddress(QByteArray address);

    const QByteArray& Address() const { return address; }
    const QByteArray& Host() const { return host; }
    const QByteArray& Path() const { return path; }

    // "GET <path> HTTP/1.0", "Host: <host>" (with ":<port>" unless the port is 80) so that a
    // server of many sites on one address picks this page's site, and an empty line, plus the
    // extra line feed that servers have always been sent. Nullopt when the host or path holds
    // a carriage return or a line feed (it would add request lines of the URL's choosing) or
    // the request would not fit its buffer.
    std::optional<QByteArray> Request(quint16 port = 80) const;

    // The absolute address a Location value names, relative references resolved against this
    // page. Nullopt when the value names another scheme (https:, ftp:, mailto:, ...): the fetch
    // follows http only. The value is taken without its blanks and line end.
    std::optional<QByteArray> Resolve(QByteArrayView location) const;

    // True when text begins with "http://", letter case ignored.
    static bool IsHttpAddress(QByteArrayView text);
    // True when text begins with a URL scheme and its ":".
    static bool HasScheme(QByteArrayView text);

private:
    QByteArray address;
    QByteArray host;
    QByteArray path;
};
