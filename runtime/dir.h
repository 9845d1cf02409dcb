// Directory services of the kernel: making folders and files under a
// folder handle, with no symbolic link followed on the way. A handle that
// these services return is closed with sys_close and written with
// sys_write.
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

/// Creates or empties the regular file name (one path component) inside
/// the folder handle for writing and returns its handle, or -1. A symbolic
/// link, a FIFO, a device or a folder of that name gives -1, without
/// blocking and without touching it.
sword dir_create_at(sword folder, const char *name);
