#pragma once
#include "package/block_codec.h"

namespace setupkit {

// Registers method 2 (each block a 7z archive) when the 7z codec is part of this build.
void RegisterSevenZipCodec(BlockCodecs& codecs);

}  // namespace setupkit
