// Directory services of the kernel: making folders under a folder handle
// and looking at what a folder holds, with no symbolic link followed on the
// way. A handle that these services return is closed with sys_close; files
// inside a folder handle are made through the temporaries of tempfile.h.
#pragma once

#include "runtime/sys.h"

/// Opens the folder at path, making it and the folders above it first where
/// they do not exist, and returns its handle, or -1. The path is the caller's own choice and is
/// followed as the host resolves it.
sword dir_open(const char *path);

/// Opens the folder name (one path component) inside the folder handle,
/// making it when it does not exist, and returns its handle, or -1. A
/// symbolic link of that name is not followed: it gives -1.
sword dir_open_at(sword folder, const char *name);

// Kinds of dir_kind_at: what an entry is, a symbolic link not followed.
enum DirKind : word {
    DIR_KIND_NONE = 0,      // no entry of that name
    DIR_KIND_REGULAR = 1,   // a regular file
    DIR_KIND_LINK = 2,      // a symbolic link, whatever it leads to
    DIR_KIND_OTHER = 3,     // a folder, a FIFO, a device or a socket
    DIR_KIND_UNKNOWN = 4,   // cannot be looked at
};

/// The kind of the entry name (one path component) inside the folder
/// handle, looked at without opening it or following a link.
DirKind dir_kind_at(sword folder, const char *name);

/// Gives the file open on handle the permission bits of the regular file
/// name inside the folder handle, so that a file that replaces another
/// keeps its permissions. 0, or -1 when either cannot be looked at or
/// changed.
sword dir_copy_mode_at(sword folder, const char *name, sword handle);

// Every failure leaves errno as the host set it (ENAMETOOLONG for a path
// past the longest taken, EMFILE for a handle past the 16-bit ones), so
// that a message can give sys_reason().
