"""What the whole-process benchmark scripts share."""
import os
import time


def drained(argv):
    """Runs argv with its standard output read from a pipe and dropped, as a reader of the
    output would; gives the wall microseconds from spawn to exit, the exit status and the
    child's resource use."""
    read, write = os.pipe()
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, write, 1)])
    os.close(write)
    while os.read(read, 1 << 16):
        pass
    os.close(read)
    _, status, usage = os.wait4(pid, 0)
    return (time.perf_counter_ns() - start) / 1000, status, usage
