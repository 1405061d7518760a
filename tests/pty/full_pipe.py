"""Makes a FIFO named by the argument whose pipe is full, writes its own pid to PATH.pid and
PATH.ready, then holds it open without reading until killed: a program writing to it blocks."""
import fcntl
import os
import sys
import time

F_SETPIPE_SZ = 1031

path = sys.argv[1]
os.mkfifo(path)
reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
try:
    while True:
        os.write(writer, b"x" * 256)
except BlockingIOError:
    pass
with open(path + ".pid", "w") as f:
    f.write(str(os.getpid()))
open(path + ".ready", "w").close()
time.sleep(120)
