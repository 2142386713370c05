#pragma once
#include "package/block_codec.h"

namespace setupkit {

// Registers method 2: each block a 7z archive.
void RegisterSevenZipCodec(BlockCodecs& codecs);

}  // namespace setupkit
