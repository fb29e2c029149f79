// FileIO: moves a whole file between the disk and a caller's buffer in one call.
// Neither operation prints anything; each answers with a success flag.
#pragma once

#include <cstdint>

namespace FileIO {

// Reads the file from its start into data until data is full or the file ends, and stores
// in got how many bytes arrived. False when the file cannot be opened or a read fails;
// got is then unchanged. A file longer than size is read only as far as size.
bool ReadFile(const char* name, std::uint8_t* data, std::uint32_t size, std::uint32_t& got);

// Stores data[0, count) as the whole content of the file. True only when every byte was
// written and the file closed. A regular file (or an absent one) is replaced at once: the
// bytes go to a temporary file beside it, which is renamed over the name only when
// complete, so a failed write leaves any earlier file of that name as it was. A replaced
// file keeps its permission bits; a symbolic link is followed and stays a link. A name that
// exists and is no regular file (a device, a pipe) is written directly.
bool WriteFile(const char* name, const std::uint8_t* data, std::uint32_t count);

}  // namespace FileIO
