#include "talk/talkmessages.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the old form.
constexpr int kOldType = 0;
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

} // namespace

QByteArray RequestBytes(const CTL_MSG& request) {
    return QByteArray(reinterpret_cast<const char*>(&request), kCtlMsgSize);
}

CTL_MSG RequestFromBytes(QByteArrayView bytes) {
    CTL_MSG request;
    if (bytes.size() >= kCtlMsgSize)
        std::memcpy(&request, bytes.data(), kCtlMsgSize);
    return request;
}

QByteArray ResponseBytes(const CTL_RESPONSE& response) {
    return QByteArray(reinterpret_cast<const char*>(&response), kCtlResponseSize);
}

CTL_RESPONSE ResponseFromBytes(QByteArrayView bytes) {
    CTL_RESPONSE response;
    if (bytes.size() >= kCtlResponseSize)
        std::memcpy(&response, bytes.data(), kCtlResponseSize);
    return response;
}

QByteArray FieldText(const char* field, int fieldSize) {
    return QByteArray(field, TextLength(field, fieldSize));
}

QByteArrayView FieldView(const char* field, int fieldSize) {
    return QByteArrayView(field, TextLength(field, fieldSize));
}

void SetField(char* field, int fieldSize, QByteArrayView text, int maxLength) {
    std::memset(field, 0, size_t(fieldSize));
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
    std::memcpy(d + kOldIdNum, &request.id_num, 4);
    std::memcpy(d + kOldPid, &request.pid, 4);
    std::memcpy(d + kOldTty, request.r_tty, size_t(TextLength(request.r_tty, kOldTtyLength)));
    std::memcpy(d + kOldAddr, &request.addr, 16);
    std::memcpy(d + kOldCtlAddr, &request.ctl_addr, 16);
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
    std::memcpy(&request.id_num, s + kOldIdNum, 4);
    std::memcpy(&request.pid, s + kOldPid, 4);
    SetField(request.r_tty, QByteArrayView(s + kOldTty, TextLength(s + kOldTty, kOldTtyLength)),
             kOldTtyLength);
    std::memcpy(&request.addr, s + kOldAddr, 16);
    std::memcpy(&request.ctl_addr, s + kOldCtlAddr, 16);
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
    std::memcpy(d + kOldRespIdNum, &response.id_num, 4);
    std::memcpy(d + kOldRespAddr, &response.addr, 16);
}

CTL_RESPONSE DecodeOldResponse(QByteArrayView bytes) {
    CTL_RESPONSE response;
    if (bytes.size() < kOldCtlResponseSize)
        return response;
    const char* s = bytes.data();
    response.vers = 1;
    response.type = uint8_t(s[kOldRespType]);
    response.answer = uint8_t(s[kOldRespAnswer]);
    std::memcpy(&response.id_num, s + kOldRespIdNum, 4);
    std::memcpy(&response.addr, s + kOldRespAddr, 16);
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
    if (datagram.size() != kHandOverPacketSize)
        return false;
    const char* s = datagram.data();
    return s[1] == 0x0A && s[2] == 0x00 && s[3] == 0x0A && s[10] == 0x0D && s[11] == 0x00 &&
           s[12] == 0x0D;
}

uint32_t HandOverLength(QByteArrayView datagram) {
    if (datagram.size() < 24)
        return 0;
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
