// The directory services over POSIX *at calls: every component is opened
// relative to the handle of the folder before it, with O_NOFOLLOW, so no
// link anywhere inside the starting folder redirects a write.
#include "runtime/dir.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t FOLDER_MODE = 0777;   // the umask takes its share
constexpr std::size_t PATH_BYTES = 4096;   // the longest folder path taken, its zero byte included

int open_retrying(int folder, const char *name, int flags, mode_t mode) {
    int fd;
    do {
        fd = openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A handle as the services give it out: one that fits the signed 16 bits.
sword as_handle(int fd) {
    if (fd < 0) return SYS_FAIL;
    if (fd > 0x7FFF) {
        close(fd);
        errno = EMFILE;
        return SYS_FAIL;
    }
    return sword(fd);
}

sword folder_at(int folder, const char *name, int extra) {
    if (mkdirat(folder, name, FOLDER_MODE) != 0 && errno != EEXIST) return SYS_FAIL;
    return as_handle(open_retrying(folder, name, O_RDONLY | O_DIRECTORY | extra, 0));
}

}  // namespace

sword dir_open(const char *path) {
    // Every folder above path, each prefix up to a "/", made where missing.
    char prefix[PATH_BYTES];
    std::size_t length = 0;
    for (; path[length] != '\0'; ++length) {
        if (length + 1 >= sizeof prefix) {
            errno = ENAMETOOLONG;
            return SYS_FAIL;
        }
        if (path[length] == '/' && length > 0) {
            prefix[length] = '\0';
            if (mkdir(prefix, FOLDER_MODE) != 0 && errno != EEXIST) return SYS_FAIL;
        }
        prefix[length] = path[length];
    }
    return folder_at(AT_FDCWD, path, 0);
}

sword dir_open_at(sword folder, const char *name) { return folder_at(folder, name, O_NOFOLLOW); }

DirKind dir_kind_at(sword folder, const char *name) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? DIR_KIND_NONE : DIR_KIND_UNKNOWN;
    }
    if (S_ISLNK(st.st_mode)) return DIR_KIND_LINK;
    return S_ISREG(st.st_mode) ? DIR_KIND_REGULAR : DIR_KIND_OTHER;
}

sword dir_copy_mode_at(sword folder, const char *name, sword handle) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return SYS_FAIL;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return SYS_FAIL;
    }
    // The permission bits alone: a set-user-ID bit would pass to a file that
    // this process owns.
    return fchmod(handle, st.st_mode & 0777) == 0 ? 0 : SYS_FAIL;
}
