#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// The talk control messages of both protocol forms, their codes and translations.
// Inside the program every request and response is a record of the new layout's fields with
// every integer in host order; the codecs below are the only place where the wire's byte order
// (big-endian) and the old form exist.

constexpr uint16_t AF_INET_FAMILY = 2;

// Internet socket address of a talk message (16 bytes on the wire: family, port, IPv4 address,
// 8 bytes of zero).
struct TalkSockAddr {
    uint16_t family = 0;
    uint16_t port = 0;
    uint32_t address = 0; // IPv4, as QHostAddress(quint32) takes it
};

// New-form request (84 bytes on the wire).
struct CTL_MSG {
    uint8_t vers = 0;
    uint8_t type = 0;
    uint8_t answer = 0;
    uint32_t id_num = 0;
    TalkSockAddr addr;
    TalkSockAddr ctl_addr;
    uint32_t pid = 0;
    // As on the wire: NUL-padded, no terminator when the text fills the field.
    char l_name[12] = {};
    char r_name[12] = {};
    char r_tty[16] = {};
};

// New-form response (24 bytes on the wire).
struct CTL_RESPONSE {
    uint8_t vers = 0;
    uint8_t type = 0;
    uint8_t answer = 0;
    uint32_t id_num = 0;
    TalkSockAddr addr;
};

constexpr int kCtlMsgSize = 84;
constexpr int kCtlResponseSize = 24;
constexpr int kOldCtlMsgSize = 76;
constexpr int kOldCtlResponseSize = 24;
constexpr int kOldNameLength = 9;
constexpr int kOldTtyLength = 16;

enum TalkRequestType : uint8_t {
    LEAVE_INVITE = 0,
    LOOK_UP = 1,
    DELETE = 2,
    ANNOUNCE = 3,
};

enum TalkAnswer : uint8_t {
    SUCCESS = 0,
    NOT_HERE = 1,
    FAILED = 2,
    MACHINE_UNKNOWN = 3,
    PERMISSION_DENIED = 4,
    UNKNOWN_REQUEST = 5,
    BADVERSION = 6,
    BADADDR = 7,
    BADCTLADDR = 8,
    // Inside the program only: no reply is to be sent now.
    NO_REPLY = 255,
};

// New form. Decoding takes the names as they stand and every integer to host order; a record
// that came off the wire encodes to the same bytes (the spare bytes as zero), so an id_num
// received in a response goes back out unchanged.
QByteArray RequestBytes(const CTL_MSG& request);
CTL_MSG RequestFromBytes(QByteArrayView bytes); // needs 84 bytes, else an empty record
QByteArray ResponseBytes(const CTL_RESPONSE& response);
// The same into a buffer of the response's size, for the daemon's path that allocates nothing.
void EncodeResponse(const CTL_RESPONSE& response, char* out);
CTL_RESPONSE ResponseFromBytes(QByteArrayView bytes); // needs 24 bytes, else an empty record

// Old form, translated at the socket boundary.
QByteArray EncodeOldRequest(const CTL_MSG& request);
CTL_MSG DecodeOldRequest(QByteArrayView bytes); // needs 76 bytes
QByteArray EncodeOldResponse(const CTL_RESPONSE& response);
void EncodeOldResponse(const CTL_RESPONSE& response, char* out);
CTL_RESPONSE DecodeOldResponse(QByteArrayView bytes); // needs 24 bytes

// An IPv4 address in the 4-byte form (network order) in which the local identity, host
// look-ups, the multi-party packets and inet_pton carry it, and back. Anything but 4 bytes
// reads as 0.
QByteArray Ipv4Bytes(uint32_t address);
uint32_t Ipv4FromBytes(QByteArrayView address4);

// A field's text: at most the field's size, up to the first NUL.
QByteArray FieldText(const char* field, int fieldSize);
// Copies at most maxLength bytes of text into a field, NUL-filling the rest.
void SetField(char* field, int fieldSize, QByteArrayView text, int maxLength);

template <int N> QByteArray FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}
// The same without a copy; it points into the field.
QByteArrayView FieldView(const char* field, int fieldSize);
template <int N> QByteArrayView FieldView(const char (&field)[N]) {
    return FieldView(field, N);
}
template <int N> void SetField(char (&field)[N], QByteArrayView text, int maxLength = N - 1) {
    SetField(field, N, text, maxLength);
}

// The datagram by which a second instance passes its command line to the running one.
constexpr int kHandOverPacketSize = 76;
QByteArray BuildHandOverPacket(uint32_t commandLineLength);
bool IsHandOverPacket(QByteArrayView datagram);
uint32_t HandOverLength(QByteArrayView datagram); // of a recognised packet
// The running instance's answer to the sender of a hand-over it took: the hand-over packet
// with 0x06 in its first byte, carrying the length taken. Nothing else sends such a datagram:
// a program that echoes the packet leaves the first byte 0, a talk daemon answers in 24 bytes.
QByteArray BuildHandOverAcknowledgement(uint32_t commandLineLength);
bool IsHandOverAcknowledgement(QByteArrayView datagram, uint32_t commandLineLength);
