/* The floor for a piped run: a static C program that reads its input to the end and writes a
 * given transcript to standard output and a given form to a file, each in one write. The bench
 * writes payload.h (the bytes of a real run) beside a copy of this file and compiles it. */
#include <fcntl.h>
#include <unistd.h>

#include "payload.h"

int main(void) {
  char buffer[4096];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  if (write(1, transcript, sizeof transcript - 1) < 0) return 1;
  int fd = open(form_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  if (write(fd, form, sizeof form - 1) < 0) return 1;
  return close(fd) != 0;
}
