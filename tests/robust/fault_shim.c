/* Test shim for cofferlane-cli, loaded with LD_PRELOAD by the robustness tests only.
 *
 * COFFERLANE_FAULT="<call>:<n>:<action>" acts on the nth call of one kind:
 *   call:   write (pwrite), sync (fsync/fdatasync, files and folders), truncate (ftruncate),
 *           rename (rename/renameat/renameat2)
 *   action: once    - that call fails (ENOSPC for writes, EIO for syncs and truncates, EXDEV
 *                     for renames), later ones work
 *           forever - that call and every later one of the kind fail
 *           kill    - the process sends itself SIGKILL just before the call
 *           stop    - the process stops itself (SIGSTOP) just before the call and carries on
 *                     when continued
 *           tear    - (writes) the write lands only up to the first 4 KiB boundary of the file
 *                     inside it (its first half when it crosses none), then the process sends
 *                     itself SIGKILL: a write stopped between pages by a kill
 *           tearN   - the same after its first N bytes
 * COFFERLANE_FAULT_COUNT=<file> writes "write W sync S truncate T rename R" there at exit, so a
 * test can learn how many calls a command makes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kWrite, kSync, kTruncate, kRename, kKinds };
static const char* const kNames[kKinds] = {"write", "sync", "truncate", "rename"};
static const int kErrnos[kKinds] = {ENOSPC, EIO, EIO, EXDEV};

static long g_count[kKinds];
static int g_kind = -1;
static long g_at;
static char g_action[16];

static void Setup(void) {
    static int done;
    if (done) return;
    done = 1;
    const char* spec = getenv("COFFERLANE_FAULT");
    if (!spec) return;
    char name[16] = {0};
    if (sscanf(spec, "%15[a-z]:%ld:%15s", name, &g_at, g_action) != 3) return;
    for (int k = 0; k < kKinds; ++k)
        if (strcmp(name, kNames[k]) == 0) g_kind = k;
}

/* Counts a call; returns -1 (errno set) when it must fail. */
static int Hit(int kind) {
    Setup();
    const long n = ++g_count[kind];
    if (kind != g_kind || n < g_at) return 0;
    if (n == g_at && strcmp(g_action, "kill") == 0) raise(SIGKILL);
    if (n == g_at && strcmp(g_action, "stop") == 0) raise(SIGSTOP);
    if (n == g_at && strcmp(g_action, "once") == 0) {
        errno = kErrnos[kind];
        return -1;
    }
    if (strcmp(g_action, "forever") == 0) {
        errno = kErrnos[kind];
        return -1;
    }
    return 0;
}

__attribute__((destructor)) static void WriteCounts(void) {
    const char* path = getenv("COFFERLANE_FAULT_COUNT");
    if (!path) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "write %ld sync %ld truncate %ld rename %ld\n", g_count[kWrite], g_count[kSync],
            g_count[kTruncate], g_count[kRename]);
    fclose(f);
}

#define NEXT(type, name, args) \
    static type(*real) args;   \
    if (!real) real = (type(*) args)dlsym(RTLD_NEXT, name)

typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

/* A torn write when this is the call to tear: lands part of it, then dies. */
static void MaybeTear(PwriteFn real, int fd, const void* buf, size_t n, off_t off) {
    if (g_kind != kWrite || g_count[kWrite] != g_at || strncmp(g_action, "tear", 4) != 0) return;
    size_t keep = n / 2;
    if (g_action[4] != '\0') {
        keep = (size_t)atol(g_action + 4);
    } else {
        const off_t page = (off / 4096 + 1) * 4096;
        if (page < off + (off_t)n) keep = (size_t)(page - off);
    }
    if (keep > n) keep = n;
    if (keep > 0) real(fd, buf, keep, off);
    raise(SIGKILL);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    NEXT(ssize_t, "pwrite", (int, const void*, size_t, off_t));
    if (Hit(kWrite)) return -1;
    MaybeTear(real, fd, buf, n, off);
    return real(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    NEXT(ssize_t, "pwrite64", (int, const void*, size_t, off_t));
    if (Hit(kWrite)) return -1;
    MaybeTear(real, fd, buf, n, off);
    return real(fd, buf, n, off);
}

int fsync(int fd) {
    NEXT(int, "fsync", (int));
    if (Hit(kSync)) return -1;
    return real(fd);
}

int fdatasync(int fd) {
    NEXT(int, "fdatasync", (int));
    if (Hit(kSync)) return -1;
    return real(fd);
}

int ftruncate(int fd, off_t len) {
    NEXT(int, "ftruncate", (int, off_t));
    if (Hit(kTruncate)) return -1;
    return real(fd, len);
}

int ftruncate64(int fd, off_t len) {
    NEXT(int, "ftruncate64", (int, off_t));
    if (Hit(kTruncate)) return -1;
    return real(fd, len);
}

int rename(const char* from, const char* to) {
    NEXT(int, "rename", (const char*, const char*));
    if (Hit(kRename)) return -1;
    return real(from, to);
}

int renameat(int fd1, const char* from, int fd2, const char* to) {
    NEXT(int, "renameat", (int, const char*, int, const char*));
    if (Hit(kRename)) return -1;
    return real(fd1, from, fd2, to);
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
    NEXT(int, "renameat2", (int, const char*, int, const char*, unsigned));
    if (Hit(kRename)) return -1;
    return real(fd1, from, fd2, to, flags);
}
