// FileIO: moves a whole file between the disk and a caller's buffer in one call.
// Neither operation prints anything or allocates; each answers with a success flag.
#pragma once

#include <cstdint>

namespace FileIO {

// Reads the file from its start into data until data is full or the file ends, and stores
// in got how many bytes arrived. False, with errno saying why, when the file cannot be
// opened or a read fails; got is then unchanged. A file longer than size is read only as
// far as size.
bool ReadFile(const char* name, std::uint8_t* data, std::uint32_t size, std::uint32_t& got);

// The same from a descriptor that is already open, such as standard input.
bool ReadFrom(int fd, std::uint8_t* data, std::uint32_t size, std::uint32_t& got);

// Stores data[0, count) as the whole content of the file name. True only when every byte
// was written and every file closed; false, with errno saying why, otherwise. The symbolic
// links the name ends in are followed one at a time (a link of the proc file system, such
// as a descriptor's, as the system resolves it); one in a sticky directory anyone may write
// is followed only when it is the caller's or the directory owner's, and is refused with
// EACCES otherwise, whatever the system's own setting for that says. The directories on the
// way are found as the system resolves them. What is there decides how:
// - nothing, or a symbolic link to nothing (through any chain of links): a new file where
//   the last link points, with the mode the umask (or the directory's default ACL) gives,
//   complete before its name appears; should another writer create the name first, that
//   file is replaced or written as below;
// - a regular file of the caller's, reached by its own name, with one link, in a directory
//   the caller may write: replaced by a complete new file with the same group, mode, access
//   ACL (or none), extended attributes, inode flags, project ID and extent-size hints, so a
//   failed write leaves it as it was; the mode comes after the last write, which would
//   clear set-ID bits;
// - any other regular file the caller may write (a second hard link, another owner, a
//   directory the caller may not write or that is append-only, a symbolic or descriptor
//   link, a mount point, one whose attributes, flags or project cannot be copied): written
//   in place, so every name, link and attribute stays; a failed write may leave it damaged;
// - a pipe, terminal or device: written through;
// - standard output itself (a regular file or pipe; errno EBUSY), a file the caller may
//   not write, or a set-group-ID file of the caller's whose bit the system would not give
//   back, the caller being outside its group (EPERM): false, and nothing changes.
// No file is flushed to the disk before the call returns.
bool WriteFile(const char* name, const std::uint8_t* data, std::uint32_t count);

// Writes data[0, count) to a descriptor that is already open, such as standard output,
// resuming after partial writes; false, with errno saying why, when a write fails.
bool WriteTo(int fd, const std::uint8_t* data, std::uint32_t count);

// Whether fd and the file name, or the files two names reach (following symbolic links),
// are one file: the same device and inode. False when either cannot be examined.
bool SameFile(int fd, const char* name);
bool SameFile(const char* a, const char* b);

// Whether the descriptor out, open on a regular file, is the input in: the file that the
// name in reaches (following symbolic links) or, for "-", the file behind standard input.
// Writing to out would then write over what is being read, or after it, whichever way the
// shell opened it (1<>, >>).
bool OutputIsInput(int out, const char* in);

// For tests: when set, called just before each attempt to give the complete file the
// target's name, by a rename from its temporary name (every signal that can be held is then
// held until that name is gone) or, for a new file, by a link (tried first at the name
// itself, which a symbolic link to nothing turns down).
extern void (*beforeName)();

}  // namespace FileIO
