#pragma once
// Resources of Windows executable images (PE32 and PE32+): finding one in a file, and adding one
// to an image on any host, so a setup program can carry its package as a resource.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"

namespace setupkit {

class ByteSource;

// A resource type or name: a number, or a string name (ASCII, compared without regard to case,
// as Windows compares them).
struct PeResourceId {
  PeResourceId(uint16_t id) : Id(id) {}
  PeResourceId(const char* name) : Name(name) {}
  uint16_t Id = 0;
  std::string Name;
};

inline constexpr uint16_t kRtIconGroup = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtManifest = 24;

struct PeResourceLocation {
  uint64_t Offset = 0;  // in the file
  uint64_t Size = 0;
};

// The data of type/name (its first language) in an image file. Nothing when the file is not a PE
// image or has no such resource; DataError when its headers or resource tree are damaged.
std::optional<PeResourceLocation> FindPeResource(ByteSource& file, const PeResourceId& type,
                                                 const PeResourceId& name);

// Writes image to out with a language-neutral resource type/name holding data, in place of any
// resource of that type and name; every other resource stays as it is. The new resource tree
// goes into a new last section (or replaces a last ".rsrc" section); data is copied through in
// pieces, never held whole. out must be seekable: the checksum is written last. DataError when
// image is not a PE image, has no room for another section header, or has data after its
// sections other than a COFF symbol table.
void WritePeWithResource(std::span<const uint8_t> image, const PeResourceId& type,
                         const PeResourceId& name, ByteSource& data, std::ostream& out);

// One resource to put in: Type/Name in place of any resource of that type and name (all its
// languages), held in the given language.
struct PeResourceUpdate {
  PeResourceId Type;
  PeResourceId Name;
  uint16_t Language = 0;
  ByteSource* Data = nullptr;
};

// The same for several resources at once. An image signed before loses its signature (its
// certificate table and the security directory): the changed image has to be signed anew.
void WritePeWithResources(std::span<const uint8_t> image, std::span<const PeResourceUpdate> updates,
                          std::ostream& out);

// The image with one small resource put in, in memory.
Bytes WithPeResource(std::span<const uint8_t> image, const PeResourceId& type,
                     const PeResourceId& name, uint16_t language, std::span<const uint8_t> data);

// The image checksum as the loader and the image-help library compute it: the 16-bit words of
// the file summed with end-around carry, the checksum field counted as zero, plus the file size.
// Nothing when the file is not a PE image.
std::optional<uint32_t> PeChecksum(ByteSource& file);

// Whether head, the first bytes of a file, starts a PE image for x86 or x86-64: code whose branch
// targets the x86 branch filter can make repeat. Decided by content, whatever the file's name.
bool IsX86Program(std::span<const uint8_t> head);

}  // namespace setupkit
