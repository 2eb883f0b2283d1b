/*
 * Reads and writes a Windows file handle through a std::streambuf, and reports failures the way
 * the C runtime does, through errno and a per-thread Windows error code. handle_streambuf has a
 * single buffer that serves either reading or writing, never both at once. ReadFile fills the get
 * area in underflow, and flush_put empties the put area with WriteFile. Before a read, pending
 * output is flushed; before a write, drop_get moves the handle back over bytes that were read
 * ahead but not consumed. Transfers of at least the buffer size skip the buffer. file_stream turns
 * a failed open, attach or close into failbit.
 */
#include "win32/filestream.h"

#include "win32/error.h"
#include "win32/handles.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace win32 {

namespace {
// The default size, which setbuf can change for each object.
constexpr std::size_t kBufferSize = 4096;
// One per thread, so an error in one thread is never seen by another.
thread_local DWORD t_doserrno = 0;
} // namespace

DWORD& crt_doserrno() {
    return t_doserrno;
}

// Any code not listed maps to EINVAL; for example, ERROR_SHARING_VIOLATION gives EACCES.
int errno_from_error(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    case ERROR_NEGATIVE_SEEK:
        return EINVAL;
    default:
        return EINVAL;
    }
}

// ERROR_SUCCESS maps to 0, so passing it clears errno as well.
void set_crt_error(DWORD code) {
    t_doserrno = code;
    errno = errno_from_error(code);
}

// The buffer itself is only allocated by attach.
handle_streambuf::handle_streambuf() : buffer_size_(kBufferSize) {}

// A failure while flushing here is left only in error_ and errno.
handle_streambuf::~handle_streambuf() {
    close();
}

void handle_streambuf::record(DWORD code) {
    error_ = code;
    set_crt_error(code);
}

// Returns nullptr without recording an error when a file is already open.
handle_streambuf* handle_streambuf::open(std::wstring_view path, std::ios_base::openmode mode,
                                         DWORD share) {
    using std::ios_base;
    if (is_open())
        return nullptr;
    error_ = 0;
    // ate and binary are masked out, so they do not affect which case is chosen below.
    ios_base::openmode kind =
        mode & (ios_base::in | ios_base::out | ios_base::app | ios_base::trunc);
    DWORD access = 0, disposition = 0;
    // out without in truncates through CREATE_ALWAYS, while in|out uses OPEN_EXISTING and so fails
    // on a missing file.
    if (kind == ios_base::out || kind == (ios_base::out | ios_base::trunc)) {
        access = GENERIC_WRITE, disposition = CREATE_ALWAYS;
    } else if (kind == ios_base::app || kind == (ios_base::out | ios_base::app)) {
        access = FILE_APPEND_DATA, disposition = OPEN_ALWAYS;
    } else if (kind == ios_base::in) {
        access = GENERIC_READ, disposition = OPEN_EXISTING;
    } else if (kind == (ios_base::in | ios_base::out)) {
        access = GENERIC_READ | GENERIC_WRITE, disposition = OPEN_EXISTING;
    } else if (kind == (ios_base::in | ios_base::out | ios_base::trunc)) {
        access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_ALWAYS;
    } else if (kind == (ios_base::in | ios_base::app) ||
               kind == (ios_base::in | ios_base::out | ios_base::app)) {
        access = GENERIC_READ | FILE_APPEND_DATA, disposition = OPEN_ALWAYS;
    }
    // Combinations not listed above, such as in|trunc, leave disposition at 0. Text mode is
    // refused too.
    if (disposition == 0 || !(mode & ios_base::binary)) {
        record(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A wstring_view need not end in a zero, so it is copied to get one.
    std::wstring p(path);
    HANDLE h =
        CreateFileW(p.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        record(GetLastError());
        return nullptr;
    }
    // attach leaves the handle with its caller on failure, and open created it, so open closes it
    // here.
    if (!attach(h, mode)) {
        CloseHandle(h);
        return nullptr;
    }
    return this;
}

// On success the streambuf owns h and closes it in close; on failure the caller still owns it.
handle_streambuf* handle_streambuf::attach(HANDLE h, std::ios_base::openmode mode) {
    if (is_open() || !(mode & std::ios_base::binary)) {
        record(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    error_ = 0;
    handle_ = h;
    mode_ = mode;
    // Not cleared: only what a read or a write puts there is ever looked at.
    buffer_.reset(new char[buffer_size_]);
    // Both areas start empty, so the first access reaches underflow or overflow.
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    if (mode & std::ios_base::ate) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(h, zero, nullptr, FILE_END)) {
            record(GetLastError());
            handle_ = INVALID_HANDLE_VALUE; // the caller's again
            return nullptr;
        }
    }
    return this;
}

// The handle is closed even when the flush fails; nullptr then means that either step failed.
handle_streambuf* handle_streambuf::close() {
    if (!is_open())
        return nullptr;
    bool ok = flush_put();
    if (!CloseHandle(handle_)) {
        record(GetLastError());
        ok = false;
    }
    handle_ = INVALID_HANDLE_VALUE;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return ok ? this : nullptr;
}

// A short write counts as a failure. The put area is reset to the whole buffer even then, which
// drops the bytes that were not written.
bool handle_streambuf::flush_put() {
    if (!pbase() || pptr() == pbase())
        return true;
    DWORD count = static_cast<DWORD>(pptr() - pbase());
    DWORD written = 0;
    bool ok = WriteFile(handle_, pbase(), count, &written, nullptr) && written == count;
    if (!ok)
        record(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
    setp(buffer_.get(), buffer_.get() + buffer_size_);
    return ok;
}

// The handle has read ahead of what the stream consumed: move it back so that the next
// write lands where the reader stopped.
bool handle_streambuf::drop_get() {
    if (!eback())
        return true;
    LARGE_INTEGER back{};
    // After reading 4096 bytes and consuming 100, back is -3996.
    back.QuadPart = -(egptr() - gptr());
    // The get area is cleared before the seek, so buffered input is never reused even if the seek
    // fails.
    setg(nullptr, nullptr, nullptr);
    if (back.QuadPart != 0 && !SetFilePointerEx(handle_, back, nullptr, FILE_CURRENT)) {
        record(GetLastError());
        return false;
    }
    return true;
}

handle_streambuf::int_type handle_streambuf::underflow() {
    if (!is_open() || !(mode_ & std::ios_base::in))
        return traits_type::eof();
    if (gptr() && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // Switching from writing to reading: pending output is written, and the buffer is freed for
    // input.
    if (pbase()) {
        if (!flush_put())
            return traits_type::eof();
        setp(nullptr, nullptr);
    }
    DWORD read = 0;
    if (!ReadFile(handle_, buffer_.get(), static_cast<DWORD>(buffer_size_), &read, nullptr)) {
        record(GetLastError());
        return traits_type::eof();
    }
    // A successful read of 0 bytes is the end of the file.
    if (read == 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    setg(buffer_.get(), buffer_.get(), buffer_.get() + read);
    return traits_type::to_int_type(*gptr());
}

handle_streambuf::int_type handle_streambuf::overflow(int_type c) {
    // Streams opened only for appending are accepted as writers too.
    if (!is_open() || !(mode_ & (std::ios_base::out | std::ios_base::app)))
        return traits_type::eof();
    if (!drop_get())
        return traits_type::eof();
    // The first write sets up the put area; otherwise overflow runs because the buffer is full.
    if (!pbase())
        setp(buffer_.get(), buffer_.get() + buffer_size_);
    else if (!flush_put())
        return traits_type::eof();
    // An eof argument asks only for the flush, and not_eof reports that it succeeded.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize handle_streambuf::xsputn(const char* s, std::streamsize n) {
    // Short blocks go through the base class, which calls overflow as the buffer fills.
    if (n < static_cast<std::streamsize>(buffer_size_))
        return std::streambuf::xsputn(s, n);
    // Large blocks go straight to the handle.
    if (!is_open() || !(mode_ & (std::ios_base::out | std::ios_base::app)) || !drop_get() ||
        !flush_put())
        return 0;
    std::streamsize done = 0;
    while (done < n) {
        // WriteFile takes a DWORD count, so the data goes in pieces of at most 2^30 bytes. For
        // example, n = 3·2^30 + 5 takes four calls.
        DWORD chunk = static_cast<DWORD>(std::min<std::streamsize>(n - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(handle_, s + done, chunk, &written, nullptr)) {
            record(GetLastError());
            return done + written;
        }
        done += written;
    }
    return done;
}

std::streamsize handle_streambuf::xsgetn(char* s, std::streamsize n) {
    std::streamsize done = 0;
    // Bytes already buffered are handed out first.
    if (gptr() && gptr() < egptr()) {
        done = std::min<std::streamsize>(n, egptr() - gptr());
        std::copy(gptr(), gptr() + done, s);
        gbump(static_cast<int>(done));
    }
    // With a 4096-byte buffer, 10 bytes buffered and n = 5000, the remaining 4990 bytes are read
    // directly.
    if (n - done < static_cast<std::streamsize>(buffer_size_))
        return done + std::streambuf::xsgetn(s + done, n - done);
    // Large blocks come straight from the handle.
    if (!is_open() || !(mode_ & std::ios_base::in))
        return done;
    // Pending output must reach the file before the handle is read past it.
    if (pbase()) {
        if (!flush_put())
            return done;
        setp(nullptr, nullptr);
    }
    while (done < n) {
        DWORD chunk = static_cast<DWORD>(std::min<std::streamsize>(n - done, 1 << 30));
        DWORD read = 0;
        if (!ReadFile(handle_, s + done, chunk, &read, nullptr)) {
            record(GetLastError());
            return done + read;
        }
        done += read;
        if (read < chunk) // ReadFile stops short only at the end of the file
            break;
    }
    return done;
}

std::streambuf* handle_streambuf::setbuf(char* s, std::streamsize n) {
    // Only the size can change: a caller's buffer is refused, and so is any change while unwritten
    // output or unread input remains.
    if (s || n < 1 || (pbase() && pptr() != pbase()) || (gptr() && gptr() != egptr()))
        return nullptr;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    buffer_size_ = static_cast<std::size_t>(n);
    // When closed, the new size is used by the next attach.
    if (is_open())
        buffer_.reset(new char[buffer_size_]);
    return this;
}

int handle_streambuf::sync() {
    if (!is_open())
        return -1;
    // Afterwards the handle's position matches the stream's position.
    return flush_put() && drop_get() ? 0 : -1;
}

// The openmode is ignored because one handle position serves both reading and writing.
handle_streambuf::pos_type handle_streambuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode) {
    if (!is_open() || !flush_put())
        return pos_type(off_type(-1));
    LARGE_INTEGER distance{};
    distance.QuadPart = off;
    if (dir == std::ios_base::cur && eback())
        distance.QuadPart -= egptr() - gptr(); // the handle is ahead of the reader
    setg(nullptr, nullptr, nullptr);
    DWORD method = dir == std::ios_base::beg   ? FILE_BEGIN
                   : dir == std::ios_base::cur ? FILE_CURRENT
                                               : FILE_END;
    LARGE_INTEGER now{};
    if (!SetFilePointerEx(handle_, distance, &now, method)) {
        record(GetLastError());
        return pos_type(off_type(-1));
    }
    // The new absolute position from the start of the file.
    return pos_type(now.QuadPart);
}

handle_streambuf::pos_type handle_streambuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

// buffer_ is constructed after the base class, so the base starts with no buffer and is pointed at
// buffer_ here.
file_stream::file_stream() : std::iostream(nullptr) {
    init(&buffer_);
}

file_stream::file_stream(std::wstring_view path, std::ios_base::openmode mode, DWORD share)
    : file_stream() {
    open(path, mode, share);
}

void file_stream::open(std::wstring_view path, std::ios_base::openmode mode, DWORD share) {
    // Success clears every state flag, including eof left over from an earlier file.
    if (buffer_.open(path, mode, share))
        clear();
    else
        setstate(std::ios_base::failbit);
}

void file_stream::attach(HANDLE handle, std::ios_base::openmode mode) {
    if (buffer_.attach(handle, mode))
        clear();
    else
        setstate(std::ios_base::failbit);
}

void file_stream::close() {
    // Closing a stream that was never opened also sets failbit, because close returns nullptr.
    if (!buffer_.close())
        setstate(std::ios_base::failbit);
}

} // namespace win32
