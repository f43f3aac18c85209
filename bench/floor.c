/* The least work a listing, a tree or a kill by name of every process can do
 * on Linux, for bench/compare.sh to time quelp against. It writes what quelp
 * writes, but does no more: no options, no stat line for a process without an
 * exe link, no tree drawing, no error messages.
 *
 *   floor links      one readlinkat of PID/exe per process (also: floor exe)
 *   floor tree       links, and the parent id read from PID/stat
 *   floor kill NAME  links; for each whose base name is NAME, a hold on
 *                    /proc/PID opened on /proc's own mount and proven the
 *                    listed entry (fstat: its inode is the listing's d_ino),
 *                    its exe link opened as a link on that mount and read
 *                    through it, read again right before SIGTERM goes through
 *                    the hold, both closed in one call, and the Killed: line
 *                    written out before the next hold
 *   floor k-lazy NAME  every exe link read first; then for each whose base
 *                    name is NAME, a pidfd (its /proc/PID directory), the
 *                    link read again through it and compared, SIGTERM through
 *                    it and a close: the least a kill by name that proves the
 *                    executable at the signal can do. Quiet, as quelp /Q is.
 *   floor k-proof NAME  k-lazy with quelp's seven calls a kill: the hold on
 *                    /proc/PID opened on /proc's own mount and proven the
 *                    listed entry (fstat), its exe link opened as a link there
 *                    and read twice, SIGTERM through the hold, both closed in
 *                    one call. Quiet.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { linkSize = 260 }; /* quelp's module-name buffer */

static char outBuffer[1 << 16]; /* the block size quelp writes in */

/* The pid a /proc entry names, or 0 for the other entries. */
static int entryPid(const char* name) {
  int pid = 0;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9')
      return 0;
    pid = pid * 10 + (*name - '0');
  }
  return pid;
}

/* Reads PID's exe link into buf in program notation; its length, or -1. */
static ssize_t readExe(int dirfd, const char* path, char* buf) {
  ssize_t len = readlinkat(dirfd, path, buf, linkSize - 1);
  if (len < 0)
    return -1;
  buf[len] = '\0';
  for (char* c = buf; *c; ++c)
    if (*c == '/')
      *c = '\\';
  return len;
}

/* The parent id from PID/stat: the fourth field, after the name in parens. */
static int readParent(int procfd, int pid) {
  char path[32], line[512];
  snprintf(path, sizeof path, "%d/stat", pid);
  int fd = openat(procfd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  ssize_t len = read(fd, line, sizeof line - 1);
  close(fd);
  if (len <= 0)
    return -1;
  line[len] = '\0';
  char* end = strrchr(line, ')');
  return end ? atoi(end + 4) : -1; /* ") S ppid" */
}

/* path below dir, opened without crossing into another mount; -1 if not. */
static int openOnMount(int dir, const char* path, unsigned long long flags) {
  struct open_how how = {.flags = flags | O_CLOEXEC, .resolve = RESOLVE_NO_XDEV};
  return (int)syscall(SYS_openat2, dir, path, &how, sizeof how);
}

/* A hold and its exe link, in one call where they are neighbours, as quelp
 * closes them. */
static void closeHold(int hold, int link) {
  if (link == hold + 1)
    close_range((unsigned)hold, (unsigned)link, 0);
  else {
    close(hold);
    if (link >= 0)
      close(link);
  }
}

static const char* baseName(const char* path) {
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

/* A process the pass found under NAME, with the link it read. */
struct match {
  int pid;
  ino_t inode; /* the listing's d_ino */
  ssize_t len;
  char exe[linkSize];
};

/* The whole pass: every exe link read, the processes whose base name is
 * NAME kept in *out; their count, or -1 without memory. */
static ssize_t collectMatches(DIR* proc, const char* name, struct match** out) {
  int procfd = dirfd(proc);
  struct match* matches = NULL;
  size_t count = 0, room = 0;
  char path[32], exe[linkSize];
  for (struct dirent* entry; (entry = readdir(proc));) {
    int pid = entryPid(entry->d_name);
    if (!pid)
      continue;
    snprintf(path, sizeof path, "%d/exe", pid);
    ssize_t len = readlinkat(procfd, path, exe, linkSize - 1);
    if (len <= 0)
      continue;
    exe[len] = '\0';
    const char* slash = strrchr(exe, '/');
    if (strcmp(slash ? slash + 1 : exe, name))
      continue;
    if (count == room) {
      room = room ? 2 * room : 16;
      struct match* grown = realloc(matches, room * sizeof *matches);
      if (!grown) {
        free(matches);
        return -1;
      }
      matches = grown;
    }
    matches[count].pid = pid;
    matches[count].inode = entry->d_ino;
    matches[count].len = len;
    memcpy(matches[count].exe, exe, (size_t)len + 1);
    ++count;
  }
  *out = matches;
  return (ssize_t)count;
}

/* k-lazy's kill of one match: a pidfd, the link read again and compared,
 * the signal, a close. */
static void killLazy(int procfd, const struct match* match) {
  char path[32], exe[linkSize];
  snprintf(path, sizeof path, "%d", match->pid);
  int pidfd = openat(procfd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pidfd < 0)
    return;
  ssize_t len = readlinkat(pidfd, "exe", exe, linkSize - 1);
  if (len == match->len && !memcmp(exe, match->exe, (size_t)len))
    syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, NULL, 0);
  close(pidfd);
}

/* k-proof's kill of one match: quelp's hold and proof. */
static void killProven(int procfd, const struct match* match) {
  char path[32], exe[linkSize];
  snprintf(path, sizeof path, "%d/", match->pid);
  int hold = openOnMount(procfd, path, O_RDONLY | O_DIRECTORY);
  if (hold < 0)
    return;
  /* Through the hold, the link is that of this process or of none. */
  struct stat held;
  int link = -1;
  ssize_t len = match->len;
  if (fstat(hold, &held) == 0 && held.st_ino == match->inode &&
      (link = openOnMount(hold, "exe", O_PATH | O_NOFOLLOW)) >= 0 &&
      readlinkat(link, "", exe, linkSize - 1) == len && !memcmp(exe, match->exe, (size_t)len) &&
      readlinkat(link, "", exe, linkSize - 1) == len && !memcmp(exe, match->exe, (size_t)len))
    syscall(SYS_pidfd_send_signal, hold, SIGTERM, NULL, 0);
  closeHold(hold, link);
}

/* floor k-lazy NAME and k-proof NAME: the whole pass first, then each match
 * killed in turn. */
static int killAfterPass(const char* name, void (*kill)(int, const struct match*)) {
  DIR* proc = opendir("/proc");
  if (!proc)
    return 1;
  struct match* matches = NULL;
  ssize_t count = collectMatches(proc, name, &matches);
  if (count < 0)
    return 1;
  for (ssize_t i = 0; i < count; ++i)
    kill(dirfd(proc), &matches[i]);
  free(matches);
  closedir(proc);
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const char* name = argc > 2 ? argv[2] : NULL;
  int links = !strcmp(mode, "links") || !strcmp(mode, "exe"), tree = !strcmp(mode, "tree");
  int kill = !strcmp(mode, "kill") && name;
  if (!strcmp(mode, "k-lazy") && name)
    return killAfterPass(name, killLazy);
  if (!strcmp(mode, "k-proof") && name)
    return killAfterPass(name, killProven);
  if (!links && !tree && !kill) {
    fprintf(stderr, "usage: floor links | exe | tree | kill NAME | k-lazy NAME | k-proof NAME\n");
    return 2;
  }
  setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  DIR* proc = opendir("/proc");
  if (!proc)
    return 1;
  int procfd = dirfd(proc);
  char path[32], exe[linkSize], again[linkSize];
  for (struct dirent* entry; (entry = readdir(proc));) {
    int pid = entryPid(entry->d_name);
    if (!pid)
      continue;
    snprintf(path, sizeof path, "%d/exe", pid);
    ssize_t len = readExe(procfd, path, exe);
    if (len < 0)
      exe[0] = '\0';
    if (links) {
      printf("%5d:%s\n", pid, exe);
    } else if (tree) {
      printf("%5d %5d:%s\n", pid, readParent(procfd, pid), exe);
    } else if (len > 0 && !strcmp(baseName(exe), name)) {
      snprintf(path, sizeof path, "%d", pid);
      int hold = openOnMount(procfd, path, O_RDONLY | O_DIRECTORY);
      if (hold < 0)
        continue;
      /* Through the hold, the link is that of this process or of none. */
      struct stat held;
      int link = -1;
      if (fstat(hold, &held) == 0 && held.st_ino == entry->d_ino &&
          (link = openOnMount(hold, "exe", O_PATH | O_NOFOLLOW)) >= 0 &&
          readExe(link, "", again) == len && !memcmp(again, exe, (size_t)len) &&
          readExe(link, "", again) == len && !memcmp(again, exe, (size_t)len) &&
          syscall(SYS_pidfd_send_signal, hold, SIGTERM, NULL, 0) == 0) {
        printf("Killed: %5d:%s\n", pid, exe);
        fflush(stdout);
      }
      closeHold(hold, link);
    }
  }
  closedir(proc);
  fflush(stdout);
  return 0;
}
