#pragma once

#include <cstdint>

// The program's own editing characters, sent first on every talk connection, and the other
// single bytes the input editor sends. An erase character of 0xFE also marks a peer that
// speaks the multi-party extension.
constexpr uint8_t kErase = 0xFE;
// The erase character for a classic talk peer (one that does not announce 0xFE itself): netkit
// talk compares the erase byte as a signed char, so it never applies one of 0x80 or more.
constexpr uint8_t kClassicErase = 0x7F;
constexpr uint8_t kLineKill = 0x01;
constexpr uint8_t kWordErase = 0x02;
constexpr uint8_t kNewline = 0x0A;
constexpr uint8_t kBell = 0x07;
