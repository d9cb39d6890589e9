/* The least program that does quorvel's job, for the benchmark to measure against: the system
 * calls the job needs and nothing else. No messages, no checks beyond what keeps it correct.
 * floor FILE: clears the trailing run of 0xFF bytes of FILE (at most 16 MiB) to 0x00 in place and
 * has the system store it on the medium; built with -DLEAVE_UNSTORED, it leaves the storing to
 * the system, whenever that comes. */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define LIMIT ((size_t)16 << 20)
#define HUGE_PAGE ((size_t)2 << 20)
#define SMALL_PAGE ((size_t)4096)

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st;
    if (fstat(fd, &st) != 0) return 1;
    size_t expected = (size_t)st.st_size < LIMIT ? (size_t)st.st_size : LIMIT;

    /* One 16 MiB buffer on a 2 MiB boundary, huge pages on the blocks the file fills at least
     * half of, and its expected bytes faulted in with one call. */
    unsigned char* map = mmap(NULL, LIMIT + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return 1;
    unsigned char* buf = (unsigned char*)(((uintptr_t)map + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
    size_t advised = (expected + HUGE_PAGE / 2) / HUGE_PAGE * HUGE_PAGE;
    if (advised > 0) madvise(buf, advised, MADV_HUGEPAGE);
    size_t populated = (expected + SMALL_PAGE - 1) / SMALL_PAGE * SMALL_PAGE;
    if (populated > 0) madvise(buf, populated, MADV_POPULATE_WRITE);

    ssize_t got = read(fd, buf, LIMIT);
    if (got < 0) return 1;
    size_t start = (size_t)got;
    while (start >= 8) {
        uint64_t word;
        memcpy(&word, buf + start - 8, 8);
        if (word != ~(uint64_t)0) break;
        start -= 8;
    }
    while (start > 0 && buf[start - 1] == 0xFF) --start;
    size_t run = (size_t)got - start;
    if (run > 0) {
        memset(buf + start, 0, run);
        if (pwrite(fd, buf + start, run, (off_t)start) != (ssize_t)run) return 1;
#ifndef LEAVE_UNSTORED
        if (fdatasync(fd) != 0) return 1;
#endif
    }
    return close(fd) == 0 ? 0 : 1;
}
