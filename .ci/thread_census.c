// Finds the unit tests that start threads. Loaded with LD_PRELOAD into a
// ctest run (one test per process, named by its --gtest_filter argument),
// it appends the test's name to the file named by ZANTHOR_THREAD_CENSUS
// the first time the test's own process starts a thread. Other processes
// (the programs a test runs, the compilers) are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*create_function)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int recorded;

// Appends "name\n" for the test this process runs, if it runs one.
static void record_test(void) {
    const char* census = getenv("ZANTHOR_THREAD_CENSUS");
    if (!census) return;
    char arguments[8192];
    int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0) return;
    ssize_t length = read(fd, arguments, sizeof arguments - 1);
    close(fd);
    if (length <= 0) return;
    arguments[length] = '\0';
    const char* const key = "--gtest_filter=";
    for (const char* a = arguments; a < arguments + length; a += strlen(a) + 1) {
        if (strncmp(a, key, strlen(key)) != 0) continue;
        char line[4096];
        size_t n = strlen(a + strlen(key));
        if (n + 1 >= sizeof line) return;
        memcpy(line, a + strlen(key), n);
        line[n++] = '\n';
        int out = open(census, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (out < 0) return;
        if (write(out, line, n) < 0) {
            // Nothing to do: the test then only misses the sanitizer run.
        }
        close(out);
        return;
    }
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    static create_function real;
    if (!real) real = (create_function)dlsym(RTLD_NEXT, "pthread_create");
    if (!__atomic_exchange_n(&recorded, 1, __ATOMIC_RELAXED)) record_test();
    return real(thread, attributes, start, argument);
}
