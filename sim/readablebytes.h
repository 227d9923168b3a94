#pragma once

#include <cstdint>
#include <string>

// Bytes from the line as a person can read them on a terminal: printable characters as they are,
// a carriage return as <CR>, any other byte as two hex digits in angle brackets (<05>).
std::string readableBytes(const std::string &bytes);

// A byte as two hex digits, in capitals (05, FF).
std::string hexByte(std::uint8_t byte);
