#pragma once

#include <cstdint>

// The program's own editing characters, sent first on every talk connection, and the other
// single bytes the input editor sends. An erase character of 0xFE also marks a peer that
// speaks the multi-party extension.
constexpr uint8_t kErase = 0xFE;
constexpr uint8_t kLineKill = 0x01;
constexpr uint8_t kWordErase = 0x02;
constexpr uint8_t kNewline = 0x0A;
constexpr uint8_t kBell = 0x07;
