/* The least program that does quorvel's job, for the benchmark to measure against: the system
 * calls the job needs and nothing else. No messages, no checks beyond what keeps it correct.
 * floor FILE: clears the trailing run of 0xFF bytes of FILE (at most 16 MiB) to 0x00 in place and
 * has the system store it on the medium; built with -DLEAVE_UNSTORED, it leaves the storing to
 * the system, whenever that comes. Only the file's end is read, backwards, as the program reads
 * it: 64 KiB, then each read as far back as a quarter of the run so far and 1 MiB allow, as far
 * as the run goes and the byte before it. */
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define LIMIT ((size_t)16 << 20)
#define FIRST ((size_t)64 << 10)
#define LONGEST ((size_t)1 << 20)
#define LARGEST ((LIMIT - LONGEST) / 5 + LONGEST)

static unsigned char buf[LARGEST];
static unsigned char zeros[LONGEST];

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st;
    if (fstat(fd, &st) != 0 || (size_t)st.st_size > LIMIT) return 1;
    size_t size = (size_t)st.st_size;
    size_t start = size;
    while (start > 0) {
        size_t run = size - start, most = run == 0 ? FIRST : run / 4 + LONGEST - 1;
        size_t length = most < start ? most : start;
        if (pread(fd, buf, length, (off_t)(start - length)) != (ssize_t)length) return 1;
        size_t at = length;
        while (at >= 8) {
            uint64_t word;
            memcpy(&word, buf + at - 8, 8);
            if (word != ~(uint64_t)0) break;
            at -= 8;
        }
        while (at > 0 && buf[at - 1] == 0xFF) --at;
        start -= length - at;
        if (at > 0) break;
    }
    size_t run = size - start;
    for (size_t done = 0; done < run;) {
        size_t now = run - done < LONGEST ? run - done : LONGEST;
        if (pwrite(fd, zeros, now, (off_t)(start + done)) != (ssize_t)now) return 1;
        done += now;
    }
#ifndef LEAVE_UNSTORED
    if (run > 0 && fdatasync(fd) != 0) return 1;
#endif
    return close(fd) == 0 ? 0 : 1;
}
