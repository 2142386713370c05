#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace setupkit {

// A GUID in its in-memory layout (Data1..Data3 little-endian, Data4 as bytes).
using Guid = std::array<uint8_t, 16>;

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, without braces.
std::string GuidText(const Guid& g);
// A new random (version 4) GUID from the operating system's generator.
Guid NewGuid();

}  // namespace setupkit
