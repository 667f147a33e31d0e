#include "talk/talkmessages.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the new form.
constexpr int kVers = 0;
constexpr int kType = 1;
constexpr int kAnswer = 2;
constexpr int kIdNum = 4;
constexpr int kAddr = 8;
constexpr int kCtlAddr = 24;
constexpr int kPid = 40;
constexpr int kLName = 44;
constexpr int kRName = 56;
constexpr int kTty = 68;
constexpr int kRespAddr = 8;

// Offsets of the old form.
constexpr int kOldType = 0;
// The 9-byte names cover bytes 1 to 9 and 10 to 18; byte 19 is unused, so id_num starts on a
// multiple of four.
constexpr int kOldLName = 1;
constexpr int kOldRName = 10;
constexpr int kOldIdNum = 20;
constexpr int kOldPid = 24;
constexpr int kOldTty = 28;
constexpr int kOldAddr = 44;
constexpr int kOldCtlAddr = 60;
constexpr int kOldRespType = 0;
constexpr int kOldRespAnswer = 1;
constexpr int kOldRespIdNum = 4;
constexpr int kOldRespAddr = 8;

// Length of the text at the start of a field, never past the field.
int TextLength(const char* field, int fieldSize) {
    const void* nul = std::memchr(field, 0, size_t(fieldSize));
    return nul ? int(static_cast<const char*>(nul) - field) : fieldSize;
}

void PutSockAddr(char* d, const TalkSockAddr& address) {
    qToBigEndian(address.family, d);
    qToBigEndian(address.port, d + 2);
    qToBigEndian(address.address, d + 4);
    std::memset(d + 8, 0, 8);
}

TalkSockAddr GetSockAddr(const char* s) {
    TalkSockAddr address;
    address.family = qFromBigEndian<uint16_t>(s);
    address.port = qFromBigEndian<uint16_t>(s + 2);
    address.address = qFromBigEndian<uint32_t>(s + 4);
    return address;
}

} // namespace

QByteArray RequestBytes(const CTL_MSG& request) {
    QByteArray out(kCtlMsgSize, '\0');
    char* d = out.data();
    d[kVers] = char(request.vers);
    d[kType] = char(request.type);
    d[kAnswer] = char(request.answer);
    qToBigEndian(request.id_num, d + kIdNum);
    PutSockAddr(d + kAddr, request.addr);
    PutSockAddr(d + kCtlAddr, request.ctl_addr);
    qToBigEndian(request.pid, d + kPid);
    std::memcpy(d + kLName, request.l_name, sizeof request.l_name);
    std::memcpy(d + kRName, request.r_name, sizeof request.r_name);
    std::memcpy(d + kTty, request.r_tty, sizeof request.r_tty);
    return out;
}

CTL_MSG RequestFromBytes(QByteArrayView bytes) {
    CTL_MSG request;
    if (bytes.size() < kCtlMsgSize)
        return request;
    const char* s = bytes.data();
    request.vers = uint8_t(s[kVers]);
    request.type = uint8_t(s[kType]);
    request.answer = uint8_t(s[kAnswer]);
    request.id_num = qFromBigEndian<uint32_t>(s + kIdNum);
    request.addr = GetSockAddr(s + kAddr);
    request.ctl_addr = GetSockAddr(s + kCtlAddr);
    request.pid = qFromBigEndian<uint32_t>(s + kPid);
    std::memcpy(request.l_name, s + kLName, sizeof request.l_name);
    std::memcpy(request.r_name, s + kRName, sizeof request.r_name);
    std::memcpy(request.r_tty, s + kTty, sizeof request.r_tty);
    return request;
}

QByteArray ResponseBytes(const CTL_RESPONSE& response) {
    QByteArray out(kCtlResponseSize, '\0');
    EncodeResponse(response, out.data());
    return out;
}

void EncodeResponse(const CTL_RESPONSE& response, char* d) {
    std::memset(d, 0, kCtlResponseSize);
    d[kVers] = char(response.vers);
    d[kType] = char(response.type);
    d[kAnswer] = char(response.answer);
    qToBigEndian(response.id_num, d + kIdNum);
    PutSockAddr(d + kRespAddr, response.addr);
}

CTL_RESPONSE ResponseFromBytes(QByteArrayView bytes) {
    CTL_RESPONSE response;
    if (bytes.size() < kCtlResponseSize)
        return response;
    const char* s = bytes.data();
    response.vers = uint8_t(s[kVers]);
    response.type = uint8_t(s[kType]);
    response.answer = uint8_t(s[kAnswer]);
    response.id_num = qFromBigEndian<uint32_t>(s + kIdNum);
    response.addr = GetSockAddr(s + kRespAddr);
    return response;
}

QByteArray Ipv4Bytes(uint32_t address) {
    QByteArray out(4, '\0');
    qToBigEndian(address, out.data());
    return out;
}

uint32_t Ipv4FromBytes(QByteArrayView address4) {
    return address4.size() == 4 ? qFromBigEndian<uint32_t>(address4.data()) : 0;
}

QByteArray FieldText(const char* field, int fieldSize) {
    return QByteArray(field, TextLength(field, fieldSize));
}

QByteArrayView FieldView(const char* field, int fieldSize) {
    return QByteArrayView(field, TextLength(field, fieldSize));
}

void SetField(char* field, int fieldSize, QByteArrayView text, int maxLength) {
    // Clearing first means that text must not point into field itself.
    std::memset(field, 0, size_t(fieldSize));
    // With the default limit, 13 characters for a 12-byte field keep 11 and a closing NUL; a
    // maxLength equal to fieldSize can leave none.
    const qsizetype count = std::min<qsizetype>({text.size(), maxLength, fieldSize});
    if (count <= 0)
        return;
    // Stop at an embedded NUL: a field's text never holds one.
    const void* nul = std::memchr(text.data(), 0, size_t(count));
    const qsizetype length = nul ? static_cast<const char*>(nul) - text.data() : count;
    std::memcpy(field, text.data(), size_t(length));
}

QByteArray EncodeOldRequest(const CTL_MSG& request) {
    QByteArray out(kOldCtlMsgSize, '\0');
    char* d = out.data();
    d[kOldType] = char(request.type);
    std::memcpy(d + kOldLName, request.l_name, size_t(TextLength(request.l_name, kOldNameLength)));
    std::memcpy(d + kOldRName, request.r_name, size_t(TextLength(request.r_name, kOldNameLength)));
    qToBigEndian(request.id_num, d + kOldIdNum);
    qToBigEndian(request.pid, d + kOldPid);
    std::memcpy(d + kOldTty, request.r_tty, size_t(TextLength(request.r_tty, kOldTtyLength)));
    PutSockAddr(d + kOldAddr, request.addr);
    PutSockAddr(d + kOldCtlAddr, request.ctl_addr);
    return out;
}

CTL_MSG DecodeOldRequest(QByteArrayView bytes) {
    CTL_MSG request;
    if (bytes.size() < kOldCtlMsgSize)
        return request;
    const char* s = bytes.data();
    request.vers = 1;
    request.type = uint8_t(s[kOldType]);
    SetField(request.l_name,
             QByteArrayView(s + kOldLName, TextLength(s + kOldLName, kOldNameLength)));
    SetField(request.r_name,
             QByteArrayView(s + kOldRName, TextLength(s + kOldRName, kOldNameLength)));
    request.id_num = qFromBigEndian<uint32_t>(s + kOldIdNum);
    request.pid = qFromBigEndian<uint32_t>(s + kOldPid);
    SetField(request.r_tty, QByteArrayView(s + kOldTty, TextLength(s + kOldTty, kOldTtyLength)),
             kOldTtyLength);
    request.addr = GetSockAddr(s + kOldAddr);
    request.ctl_addr = GetSockAddr(s + kOldCtlAddr);
    return request;
}

QByteArray EncodeOldResponse(const CTL_RESPONSE& response) {
    QByteArray out(kOldCtlResponseSize, '\0');
    EncodeOldResponse(response, out.data());
    return out;
}

void EncodeOldResponse(const CTL_RESPONSE& response, char* d) {
    std::memset(d, 0, kOldCtlResponseSize);
    d[kOldRespType] = char(response.type);
    d[kOldRespAnswer] = char(response.answer);
    qToBigEndian(response.id_num, d + kOldRespIdNum);
    PutSockAddr(d + kOldRespAddr, response.addr);
}

CTL_RESPONSE DecodeOldResponse(QByteArrayView bytes) {
    CTL_RESPONSE response;
    if (bytes.size() < kOldCtlResponseSize)
        return response;
    const char* s = bytes.data();
    response.vers = 1;
    response.type = uint8_t(s[kOldRespType]);
    response.answer = uint8_t(s[kOldRespAnswer]);
    response.id_num = qFromBigEndian<uint32_t>(s + kOldRespIdNum);
    response.addr = GetSockAddr(s + kOldRespAddr);
    return response;
}

QByteArray BuildHandOverPacket(uint32_t commandLineLength) {
    QByteArray packet(kHandOverPacketSize, '\0');
    char* d = packet.data();
    d[1] = 0x0A;
    d[3] = 0x0A;
    d[10] = 0x0D;
    d[12] = 0x0D;
    qToBigEndian(commandLineLength, d + 20);
    return packet;
}

bool IsHandOverPacket(QByteArrayView datagram) {
    // An old-form request is also 76 bytes, so size alone cannot tell them apart; test this before
    // DecodeOldRequest, which would accept the packet.
    if (datagram.size() != kHandOverPacketSize)
        return false;
    const char* s = datagram.data();
    return s[1] == 0x0A && s[2] == 0x00 && s[3] == 0x0A && s[10] == 0x0D && s[11] == 0x00 &&
           s[12] == 0x0D;
}

uint32_t HandOverLength(QByteArrayView datagram) {
    if (datagram.size() < 24)
        return 0;
    // Big-endian at bytes 20 to 23: 0, 0, 1, 44 gives 300.
    return qFromBigEndian<uint32_t>(datagram.data() + 20);
}

QByteArray BuildHandOverAcknowledgement(uint32_t commandLineLength) {
    QByteArray packet = BuildHandOverPacket(commandLineLength);
    packet[0] = 0x06;
    return packet;
}

bool IsHandOverAcknowledgement(QByteArrayView datagram, uint32_t commandLineLength) {
    return IsHandOverPacket(datagram) && datagram[0] == 0x06 &&
           HandOverLength(datagram) == commandLineLength;
}
