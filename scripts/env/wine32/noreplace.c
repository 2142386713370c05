/* Preloaded into the emulated i386 Wine processes only. qemu-user ignores MAP_FIXED_NOREPLACE and
 * maps elsewhere; Wine then keeps the misplaced chunk and later spends ~65,000 mmap/munmap pairs
 * (a minute of CPU per process start) reserving the area piecewise. Answer as the kernel would:
 * unmap and fail with EEXIST. Freestanding: no i386 headers are installed on the host. */
typedef unsigned int size_t;
#define MAP_FAILED ((void*)-1)
#define MAP_FIXED 0x10
#define MAP_FIXED_NOREPLACE 0x100000
#define EEXIST 17
#define RTLD_NEXT ((void*)-1)
extern void* dlsym(void*, const char*);
extern int* __errno_location(void);
static void* (*real_mmap64)(void*, size_t, int, int, int, long long);
static int (*real_munmap)(void*, size_t);

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, long long off) {
  void* p;
  if (!real_mmap64) {
    real_mmap64 = dlsym(RTLD_NEXT, "mmap64");
    real_munmap = dlsym(RTLD_NEXT, "munmap");
  }
  p = real_mmap64(addr, len, prot, flags, fd, off);
  if ((flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED) && p != MAP_FAILED && p != addr) {
    real_munmap(p, len);
    *__errno_location() = EEXIST;
    return MAP_FAILED;
  }
  return p;
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, long off) {
  return mmap64(addr, len, prot, flags, fd, off);
}
