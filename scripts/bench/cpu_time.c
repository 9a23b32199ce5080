// Runs a command once, with standard input from a file and its output thrown
// away, and prints the CPU time it used (user plus system, from wait4), in
// microseconds. Usage: cpu_time INPUT PROGRAM [ARGUMENT]...
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(argv[1], O_RDONLY), out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage use;
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return 1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", argv[2]);
    return 1;
  }
  long long us = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000LL +
                 use.ru_utime.tv_usec + use.ru_stime.tv_usec;
  printf("%lld\n", us);
  return 0;
}
