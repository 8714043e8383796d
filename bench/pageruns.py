"""Running a page of examples/canvas2d-workloads in nimbo-run and in
Chromium, for bench/compare-chromium.py and bench/frame-cost.py: Chromium's
installation and command line, the page's server on 127.0.0.1, a program's
run until the page reports its end, and the console lines it reports.

Run as a program (`pageruns.py --reap -- COMMAND...`) it runs COMMAND as a
process tree that ends whole: it becomes the reaper of COMMAND's orphans,
and when its standard input closes it asks COMMAND to end, then ends what is
left of the tree and waits for every process of it. A measure that sums a
tree's processor time as its processes end (perf stat's, a parent's
children's times) thus sees all of them before it is read.
"""
import ctypes
import functools
import http.server
import os
import select
import shutil
import signal
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_DIR = os.path.join(ROOT, "examples", "canvas2d-workloads")


def ensure_program(program, package, who):
    """The path of `program`, installed from the Debian package `package`
    with apt when it is missing (root or sudo needed)."""
    path = shutil.which(program)
    if path:
        return path
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends", package], check=True)
    path = shutil.which(program)
    if not path:
        sys.exit("%s: %s is not installed" % (who, program))
    return path


def nimbo_run(build, who):
    """The path of the build tree's nimbo-run; `who` exits saying to build it
    when it is not there."""
    nimbo = os.path.join(build, "examples", "nimbo-run", "nimbo-run")
    if not os.access(nimbo, os.X_OK):
        sys.exit("%s: build nimbo-run first (%s)" % (who, nimbo))
    return nimbo


def ensure_chromium(who):
    return ensure_program("chromium", "chromium", who)


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chromium_command(chromium, profile, url, headless=True, gpu_flags=True, window_size="900,800"):
    """Chromium on a fresh profile (`profile`), its console on standard
    error. Headless with `gpu_flags`, the GPU process composites (and, with
    a page's GPU canvas, draws) with SwiftShader; without, and in a window
    (under DISPLAY, the page an application window without the browser's
    bars), Chromium picks its own way of showing the page, as it does for a
    user (on a machine without a GPU, its software compositor). Every host
    name but 127.0.0.1's is left unresolved, so the browser's own services
    reach no other address."""
    command = [chromium, "--no-sandbox", "--user-data-dir=" + profile, "--no-first-run", "--disable-extensions",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--no-default-browser-check", "--password-store=basic",
               "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
               "--enable-logging=stderr", "--v=0", "--window-size=" + window_size]
    if headless:
        command += ["--headless=new"]
        if gpu_flags:
            command += ["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]
        return command + [url]
    return command + ["--ozone-platform=x11", "--window-position=0,0", "--app=" + url]


def page_command(program, url, scratch, build, who, cpus=""):
    """The command that runs the page at `url` headless in `program`
    ("nimbo": the build tree's nimbo-run, its console on standard output;
    else Chromium, on its CPU rasteriser, its console on standard error),
    with its sandbox or profile in `scratch`, pinned to `cpus` when given:
    (command, stream, environment)."""
    if program == "nimbo":
        command = [nimbo_run(build, who), url, "--headless", "--frames", "100000000", "--console", "--sandbox",
                   os.path.join(scratch, "sandbox")]
        stream, env = "stdout", dict(os.environ, ALSOFT_DRIVERS="none")
    else:
        command = chromium_command(ensure_chromium(who), os.path.join(scratch, "profile"), url, gpu_flags=False)
        command.insert(-1, "--disable-gpu")
        stream, env = "stderr", None
    if cpus:
        command = ["taskset", "-c", cpus] + command
    return command, stream, env


def interleaved_rounds(rounds, profile, loads):
    """(round, side) for `rounds` rounds of one "engine" and one "chromium"
    run each, the order alternating from round to round; before each run
    Chromium's profile directory is emptied, and the load average is noted
    in `loads` before and after it."""
    for r in range(rounds):
        for side in (["engine", "chromium"] if r % 2 == 0 else ["chromium", "engine"]):
            shutil.rmtree(profile, ignore_errors=True)
            os.makedirs(profile)
            loads.append(os.getloadavg()[0])
            yield r, side
            loads.append(os.getloadavg()[0])


def page_line(line, mark):
    """The text a console line of the page carries after `mark`, or None:
    Chromium quotes it in its log line, nimbo-run prints it plainly."""
    if mark not in line:
        return None
    return line[line.index(mark) + len(mark):].split('"')[0].strip()


def run_page(command, stream, limit, on_line, through_stdin=False, env=None, on_start=None):
    """Runs `command` in its own session and hands every line of its
    `stream` ("stdout" or "stderr") to `on_line` until that answers true;
    then ends the run: by closing the command's standard input when
    `through_stdin` (a `pageruns.py --reap` tree ends itself), else by
    SIGTERM to its process group. After `limit` seconds the group is killed.
    `on_start(proc)` is called once the command runs. Answers whether
    `on_line` saw the end."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE if through_stdin else subprocess.DEVNULL,
                            stdout=subprocess.PIPE if stream == "stdout" else subprocess.DEVNULL,
                            stderr=subprocess.PIPE if stream == "stderr" else subprocess.DEVNULL,
                            text=True, errors="replace", start_new_session=True, env=env)
    pipe = proc.stdout if stream == "stdout" else proc.stderr
    timer = threading.Timer(limit, lambda: os.killpg(proc.pid, signal.SIGKILL))
    timer.start()
    ended = False
    try:
        if on_start:
            on_start(proc)
        for line in pipe:
            if on_line(line):
                ended = True
                break
    finally:
        timer.cancel()
        try:
            if through_stdin:
                proc.stdin.close()
            else:
                os.killpg(proc.pid, signal.SIGTERM)
        except (ProcessLookupError, BrokenPipeError):
            pass
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        pipe.close()
    return ended


def descendants(pid):
    """Every living process below `pid`."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            tasks = os.listdir("/proc/%d/task" % p)
        except OSError:
            continue
        for t in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (p, t)) as f:
                    kids = [int(c) for c in f.read().split()]
            except OSError:
                continue
            out += kids
            todo += kids
    return out


def tree_ticks(pids):
    """Ticks of the given processes, their threads and their ended children
    (utime, stime, cutime and cstime): a child that ends moves its time into
    its parent's, so the sum over a tree does not lose it."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += sum(int(v) for v in fields[11:15])
    return total


def reap(command):
    """`--reap`: see the module's description."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    stdin = sys.stdin.fileno()
    while child.poll() is None:
        ready, _, _ = select.select([stdin], [], [], 1.0)
        if ready and not os.read(stdin, 4096):
            break
    if child.poll() is None:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
    # What the program left behind (Chromium's helpers) ends now; each
    # process's time is counted as it ends, so all must end before this one.
    while True:
        for pid in descendants(os.getpid()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            break
    return child.returncode


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1:3] != ["--reap", "--"]:
        sys.exit("usage: pageruns.py --reap -- COMMAND...")
    sys.exit(0 if reap(sys.argv[3:]) is not None else 1)
