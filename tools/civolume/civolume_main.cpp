// civolume: a FUSE passthrough file system that ignores letter case in lookups and keeps the
// case of the names it creates, as the system's home volumes do.
//   civolume BACKING_FOLDER MOUNTPOINT [-f] [-o options]
// Unmount with "fusermount3 -u MOUNTPOINT".
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/civolume/case_folding.h"

namespace {

std::string g_root;

// The backing path of an existing entry, or of a new one in its (existing) folder.
std::string real(const char* path) { return g_root + civolume::resolve_ignoring_case(g_root, path); }

// The backing path for a name about to be created: folders resolved, the last part kept as
// given unless an entry with that name in any case already exists.
std::string real_new(const char* path, bool* exists) {
    std::string resolved = civolume::resolve_ignoring_case(g_root, path, exists);
    return g_root + resolved;
}

int fail() { return -errno; }

void* ci_init(struct fuse_conn_info*, struct fuse_config* cfg) {
    // Another spelling of a name must never be answered from a cached lookup.
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->use_ino = 1;
    return nullptr;
}

int ci_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    int rc = fi ? fstat(static_cast<int>(fi->fh), st) : lstat(real(path).c_str(), st);
    return rc == 0 ? 0 : fail();
}

int ci_access(const char* path, int mask) { return access(real(path).c_str(), mask) == 0 ? 0 : fail(); }

int ci_readlink(const char* path, char* buf, size_t size) {
    ssize_t n = readlink(real(path).c_str(), buf, size - 1);
    if (n < 0) return fail();
    buf[n] = '\0';
    return 0;
}

int ci_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags) {
    DIR* d = opendir(real(path).c_str());
    if (!d) return fail();
    while (dirent* e = readdir(d)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(e->d_type) << 12;
        if (filler(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(d);
    return 0;
}

int ci_mkdir(const char* path, mode_t mode) {
    bool exists = false;
    std::string target = real_new(path, &exists);
    if (exists) return -EEXIST;
    return mkdir(target.c_str(), mode) == 0 ? 0 : fail();
}

int ci_mknod(const char* path, mode_t mode, dev_t rdev) {
    bool exists = false;
    std::string target = real_new(path, &exists);
    if (exists) return -EEXIST;
    return mknod(target.c_str(), mode, rdev) == 0 ? 0 : fail();
}

int ci_symlink(const char* from, const char* to) {
    bool exists = false;
    std::string target = real_new(to, &exists);
    if (exists) return -EEXIST;
    return symlink(from, target.c_str()) == 0 ? 0 : fail();
}

int ci_link(const char* from, const char* to) {
    bool exists = false;
    std::string target = real_new(to, &exists);
    if (exists) return -EEXIST;
    return link(real(from).c_str(), target.c_str()) == 0 ? 0 : fail();
}

int ci_unlink(const char* path) { return unlink(real(path).c_str()) == 0 ? 0 : fail(); }
int ci_rmdir(const char* path) { return rmdir(real(path).c_str()) == 0 ? 0 : fail(); }

int ci_rename(const char* from, const char* to, unsigned int flags) {
    if (flags) return -EINVAL;
    std::string source = real(from);
    bool exists = false;
    std::string existing = real_new(to, &exists);
    // The destination keeps the spelling the caller gave for its last part.
    std::string folder = existing.substr(0, existing.rfind('/'));
    std::string wanted_name = std::string(to).substr(std::string(to).rfind('/') + 1);
    std::string wanted = folder + "/" + wanted_name;
    if (exists && existing != source && existing != wanted) {
        // Another spelling of the destination exists: replace it, then give it the new spelling.
        if (rename(source.c_str(), existing.c_str()) != 0) return fail();
        return rename(existing.c_str(), wanted.c_str()) == 0 ? 0 : fail();
    }
    return rename(source.c_str(), wanted.c_str()) == 0 ? 0 : fail();
}

int ci_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    int rc = fi ? fchmod(static_cast<int>(fi->fh), mode) : chmod(real(path).c_str(), mode);
    return rc == 0 ? 0 : fail();
}

int ci_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    int rc = fi ? fchown(static_cast<int>(fi->fh), uid, gid) : lchown(real(path).c_str(), uid, gid);
    return rc == 0 ? 0 : fail();
}

int ci_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    int rc = fi ? ftruncate(static_cast<int>(fi->fh), size) : truncate(real(path).c_str(), size);
    return rc == 0 ? 0 : fail();
}

int ci_utimens(const char* path, const struct timespec ts[2], struct fuse_file_info* fi) {
    int rc = fi ? futimens(static_cast<int>(fi->fh), ts) : utimensat(AT_FDCWD, real(path).c_str(), ts, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : fail();
}

int ci_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    bool exists = false;
    std::string target = real_new(path, &exists);
    if (exists && (fi->flags & O_EXCL)) return -EEXIST;
    int fd = open(target.c_str(), fi->flags, mode);
    if (fd < 0) return fail();
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int ci_open(const char* path, struct fuse_file_info* fi) {
    int fd = open(real(path).c_str(), fi->flags);
    if (fd < 0) return fail();
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int ci_read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? fail() : static_cast<int>(n);
}

int ci_write(const char*, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? fail() : static_cast<int>(n);
}

int ci_statfs(const char* path, struct statvfs* st) { return statvfs(real(path).c_str(), st) == 0 ? 0 : fail(); }

int ci_flush(const char*, struct fuse_file_info* fi) {
    // Closing a duplicate reports write-back errors now, as close() on the volume would.
    int fd = dup(static_cast<int>(fi->fh));
    if (fd < 0) return fail();
    return close(fd) == 0 ? 0 : fail();
}

int ci_release(const char*, struct fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

int ci_fsync(const char*, int datasync, struct fuse_file_info* fi) {
    int fd = static_cast<int>(fi->fh);
    return (datasync ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : fail();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING_FOLDER MOUNTPOINT [-f] [-o options]\n", argv[0]);
        return 2;
    }
    char resolved[PATH_MAX];
    if (!realpath(argv[1], resolved)) {
        std::perror(argv[1]);
        return 2;
    }
    g_root = resolved;
    struct fuse_operations ops {};
    ops.init = ci_init;
    ops.getattr = ci_getattr;
    ops.access = ci_access;
    ops.readlink = ci_readlink;
    ops.readdir = ci_readdir;
    ops.mknod = ci_mknod;
    ops.mkdir = ci_mkdir;
    ops.symlink = ci_symlink;
    ops.unlink = ci_unlink;
    ops.rmdir = ci_rmdir;
    ops.rename = ci_rename;
    ops.link = ci_link;
    ops.chmod = ci_chmod;
    ops.chown = ci_chown;
    ops.truncate = ci_truncate;
    ops.utimens = ci_utimens;
    ops.create = ci_create;
    ops.open = ci_open;
    ops.read = ci_read;
    ops.write = ci_write;
    ops.statfs = ci_statfs;
    ops.flush = ci_flush;
    ops.release = ci_release;
    ops.fsync = ci_fsync;
    umask(0);
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
