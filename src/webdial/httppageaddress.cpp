/*
 * Cuts a page URL into host and path once, in the constructor, and works out everything else from
 * these parts. Request turns them into the bytes that CHttpFetchSocket sends. Resolve turns a
 * Location value that HttpReplyParser has read into an absolute address, using the helpers above
 * it to cut off queries and collapse dot segments. No method changes the object after
 * construction.
 */
#include "webdial/httppageaddress.h"

#include <QList>

#include <algorithm>

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the query or the fragment of a path begins; -1 when it has neither.
qsizetype QueryStart(const QByteArray& path) {
    const qsizetype query = path.indexOf('?');
    const qsizetype fragment = path.indexOf('#');
    // With one mark missing its index is -1, which std::min would wrongly prefer, so the other
    // index is returned.
    if (query < 0 || fragment < 0)
        return query < 0 ? fragment : query;
    return std::min(query, fragment);
}

// Drops "." and ".." segments so that "../x" from "/a/b/c" asks for "/a/x".
QByteArray RemoveDotSegments(const QByteArray& path) {
    // The leading "/" yields an empty first segment that stands for the root: "/a/b/../x" splits
    // into "", "a", "b", "..", "x", keeps "", "a", "x" and joins to "/a/x".
    const QList<QByteArray> segments = path.split('/');
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray& segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == ".") {
            // A final dot segment names a directory, so an empty segment is added to keep the
            // closing slash: "/a/b/.." becomes "/a/".
            if (last)
                kept.append(QByteArray());
        } else if (segment == "..") {
            // The root segment is never removed, so surplus ".." segments stop there: "/../x"
            // gives "/x".
            if (kept.size() > 1)
                kept.removeLast();
            if (last)
                kept.append(QByteArray());
        } else {
            kept.append(segment);
        }
    }
    QByteArray joined = kept.join('/');
    if (!joined.startsWith('/'))
        joined.prepend('/');
    return joined;
}

} // namespace

HttpPageAddress::HttpPageAddress(QByteArray addressText) : address(std::move(addressText)) {
    const qsizetype slashes = address.indexOf("//");
    const qsizetype hostStart = slashes < 0 ? 0 : slashes + 2;
    const qsizetype pathStart = address.indexOf('/', hostStart);
    if (pathStart < 0) {
        host = address.mid(hostStart);
        path = "/";
    } else {
        host = address.mid(hostStart, pathStart - hostStart);
        path = address.mid(pathStart);
    }
}

// The result depends only on host, path and port. CHttpFetchSocket relies on this: it tests the
// result before connecting, then dereferences a second call's result without a test.
std::optional<QByteArray> HttpPageAddress::Request(quint16 port) const {
    for (const QByteArray* part : {&host, &path}) {
        if (part->contains('\r') || part->contains('\n'))
            return std::nullopt;
    }
    QByteArray hostField = host;
    if (port != 80)
        hostField += ':' + QByteArray::number(port);
    QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: " + hostField + "\r\n\r\n\n";
    if (request.size() > kMaxRequest)
        return std::nullopt;
    return request;
}

bool HttpPageAddress::IsHttpAddress(QByteArrayView text) {
    // The length test must come first, because first(7) requires seven bytes.
    return text.size() >= 7 &&
           QByteArrayView(text.first(7)).compare("http://", Qt::CaseInsensitive) == 0;
}

bool HttpPageAddress::HasScheme(QByteArrayView text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (text.isEmpty() || !IsAsciiLetter(text[0]))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return true;
        // A "/" or "?" before the colon ends the scan, so "a/b:c" counts as a relative path.
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

std::optional<QByteArray> HttpPageAddress::Resolve(QByteArrayView location) const {
    const QByteArray reference = location.toByteArray().trimmed();
    // Tested before HasScheme, which would match "http:" too and refuse it.
    if (IsHttpAddress(reference))
        return reference;
    if (HasScheme(reference))
        return std::nullopt;
    if (reference.startsWith("//"))
        return "http:" + reference;

    // The base path without its query and fragment.
    QByteArray basePath = path;
    const qsizetype end = QueryStart(basePath);
    if (end >= 0)
        basePath.truncate(end);

    QByteArray target;
    // The reference means this page itself: its own query stays and the new fragment is dropped.
    if (reference.isEmpty() || reference.startsWith('#')) {
        target = path;
    } else if (reference.startsWith('?')) {
        target = basePath + reference;
    } else {
        QByteArray refPath = reference;
        QByteArray tail;
        const qsizetype query = QueryStart(refPath);
        // The tail is set aside so that slashes and dots inside a query are not taken for path
        // segments.
        if (query >= 0) {
            tail = refPath.mid(query);
            refPath.truncate(query);
        }
        // The last segment of the base is replaced: "c" against "/a/b" gives "/a/c".
        if (!refPath.startsWith('/'))
            refPath = basePath.left(basePath.lastIndexOf('/') + 1) + refPath;
        target = RemoveDotSegments(refPath) + tail;
    }
    return "http://" + host + target;
}
