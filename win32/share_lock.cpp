#include "win32/internal/share_lock.h"

#include "win32/error.h"
#include "win32/files.h"
#include "win32/internal/machine.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace win32 {

namespace {

constexpr off_t kGuard = 0;
constexpr off_t kHas = 1;    // + 0 read, 1 write, 2 delete
constexpr off_t kDenies = 4; // + 0 read, 1 write, 2 delete

bool ofd_lock(int fd, short type, off_t start, off_t len, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Whether a descriptor other than `fd` holds a lock on any of `len` bytes from `first`.
bool held_elsewhere(int fd, off_t first, off_t len = 1) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = first;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return true; // cannot tell: assume the worst
    return fl.l_type != F_UNLCK;
}

// The folder is made when the first lock file cannot be created for want of it, not looked
// for at every open.
std::filesystem::path lock_path(const struct stat& file) {
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    return Machine::current().root() / "locks" / name;
}

// The bytes of the rights, 1 to 6: one look tells whether anybody else holds any of them.
bool nobody_else_holds(int fd) {
    return !held_elsewhere(fd, kHas, kDenies + 3 - kHas);
}

// Opens the lock file and holds its guard. Retries when the file was removed by a closing
// handle between our open and our guard: lock files are only ever created and removed under
// their one name, so a file that still has a link is still the one at `path`.
int open_guarded(const std::filesystem::path& path, DWORD& error) {
    bool made_folder = false;
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT && !made_folder) {
            made_folder = true;
            Machine::current().state_dir("locks");
            continue;
        }
        if (fd < 0) {
            error = error_from_errno(errno, true);
            return -1;
        }
        if (!ofd_lock(fd, F_WRLCK, kGuard, 1, true)) {
            error = error_from_errno(errno);
            ::close(fd);
            return -1;
        }
        struct stat mine {};
        if (::fstat(fd, &mine) != 0) {
            error = error_from_errno(errno);
            ::close(fd);
            return -1;
        }
        if (mine.st_nlink > 0)
            return fd;
        ::close(fd);
    }
}

// Leaves the guard; removes the lock file when no handle holds anything any more.
void release_guarded(int fd, const std::filesystem::path& path, bool close_it) {
    if (close_it && nobody_else_holds(fd))
        ::unlink(path.c_str());
    if (close_it)
        ::close(fd);
    else
        ofd_lock(fd, F_UNLCK, kGuard, 1, false);
}

} // namespace

DWORD share_rights_of_access(DWORD access) {
    DWORD rights = 0;
    if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE))
        rights |= kShareRead;
    if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        rights |= kShareWrite;
    if (access & (GENERIC_ALL | DELETE))
        rights |= kShareDelete;
    return rights;
}

DWORD ShareLock::acquire(const struct stat& file, DWORD rights, DWORD share,
                         std::unique_ptr<ShareLock>& out) {
    out.reset();
    if (rights == 0)
        return ERROR_SUCCESS;
    std::filesystem::path path = lock_path(file);
    DWORD error = ERROR_SUCCESS;
    int fd = open_guarded(path, error);
    if (fd < 0)
        return error;
    bool conflict = false;
    // Most files have no other holder at all, which one look settles.
    if (!nobody_else_holds(fd)) {
        for (int i = 0; i < 3 && !conflict; ++i) {
            DWORD right = 1u << i;
            if ((rights & right) && held_elsewhere(fd, kDenies + i))
                conflict = true;
            if (!(share & right) && held_elsewhere(fd, kHas + i))
                conflict = true;
        }
    }
    if (conflict) {
        release_guarded(fd, path, true);
        return ERROR_SHARING_VIOLATION;
    }
    unsigned wanted = 0; // bit b for byte b
    for (int i = 0; i < 3; ++i) {
        DWORD right = 1u << i;
        if (rights & right)
            wanted |= 1u << (kHas + i);
        if (!(share & right))
            wanted |= 1u << (kDenies + i);
    }
    // Neighbouring bytes are taken as one range.
    for (off_t b = kHas; b < kDenies + 3;) {
        if (!(wanted & (1u << b))) {
            ++b;
            continue;
        }
        off_t end = b;
        while (end < kDenies + 3 && (wanted & (1u << end)))
            ++end;
        if (!ofd_lock(fd, F_RDLCK, b, end - b, false)) {
            error = error_from_errno(errno);
            release_guarded(fd, path, true);
            return error;
        }
        b = end;
    }
    release_guarded(fd, path, false);
    out.reset(new ShareLock(fd, std::move(path)));
    return ERROR_SUCCESS;
}

DWORD ShareLock::check(const struct stat& file, DWORD rights, DWORD share) {
    std::unique_ptr<ShareLock> probe;
    return acquire(file, rights, share, probe);
}

ShareLock::~ShareLock() {
    if (ofd_lock(fd_, F_WRLCK, kGuard, 1, true))
        release_guarded(fd_, path_, true);
    else
        ::close(fd_);
}

} // namespace win32
