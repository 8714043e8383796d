#!/usr/bin/env python3
"""What many Web Audio sources cost: nimbo-run against headless Chromium.
The page starts N buffer sources (a second of noise each, looping), each
through its own gain, stereo panner and low-pass biquad filter into the
destination of a realtime context, as a game's busy scene of sounds. After
a second to settle it marks the start, and after 10 s more of the context's
own time it marks the end; the figure is the whole program's processor time
between the marks (every process and thread of its tree, read from /proc:
Chromium's audio service and renderer included) per second of audio.

Both programs are pinned to the same cores and run in interleaved rounds
(the order alternating from round to round). The engine's sound device is
OpenAL Soft's null output, which mixes in real time as a card would;
Chromium, with no sound card here, feeds its own fake output in real time.

    bench/webaudio-sources.py [--build build] [--rounds 3] [--sources 32,128] [--seconds 10] [--cpus 6,7]
                              [--chromium PATH]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import pageruns

MARK = "webaudio-sources "

PAGE = """<!DOCTYPE html><html><body><script>
var n = Number(location.search.match(/n=(\\d+)/)[1]), seconds = Number(location.search.match(/s=(\\d+)/)[1]);
var c = new AudioContext();
var noise = c.createBuffer(2, c.sampleRate, c.sampleRate);
for (var ch = 0; ch < 2; ch++) {
  var d = noise.getChannelData(ch);
  for (var i = 0; i < d.length; i++) d[i] = (Math.random() * 2 - 1) * 0.05;
}
for (var k = 0; k < n; k++) {
  var s = c.createBufferSource(); s.buffer = noise; s.loop = true; s.playbackRate.value = 0.5 + (k %% 8) / 8;
  var g = c.createGain(); g.gain.value = 1 / n;
  var p = c.createStereoPanner(); p.pan.value = (k %% 9) / 4 - 1;
  var f = c.createBiquadFilter(); f.type = 'lowpass'; f.frequency.value = 500 + 100 * k;
  s.connect(g); g.connect(p); p.connect(f); f.connect(c.destination);
  s.start(0);
}
var start = -1;
var watch = setInterval(function () {
  if (c.state !== 'running' || c.currentTime < 1) return;
  if (start < 0) { start = c.currentTime; console.log('%(mark)sstart ' + start.toFixed(3)); return; }
  if (c.currentTime - start < seconds) return;
  clearInterval(watch);
  console.log('%(mark)send ' + (c.currentTime - start).toFixed(3));
}, 50);
</script></body></html>
"""


def one_run(command, stream, env, limit):
    """Processor seconds per second of audio over the marked span, or None."""
    marks = {}
    started = {}

    def on_line(line):
        text = pageruns.page_line(line, MARK)
        if text is None:
            return False
        word, value = text.split()[:2]
        pid = started["proc"].pid
        marks[word] = (float(value), pageruns.tree_ticks([pid] + pageruns.descendants(pid)))
        return word == "end"

    pageruns.run_page(command, stream, limit, on_line, through_stdin=True, env=env,
                      on_start=lambda proc: started.update(proc=proc))
    if "start" not in marks or "end" not in marks:
        return None
    audio_seconds = marks["end"][0]
    ticks = marks["end"][1] - marks["start"][1]
    return ticks / os.sysconf("SC_CLK_TCK") / audio_seconds


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(pageruns.ROOT, "build"), help="the build tree holding nimbo-run")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--sources", default="32,128", help="numbers of sources, one page run each")
    ap.add_argument("--seconds", type=int, default=10, help="seconds of audio measured")
    ap.add_argument("--cpus", default="6,7", help="cores both programs are pinned to (taskset -c)")
    ap.add_argument("--chromium", help="the Chromium program to run (default: chromium on the PATH)")
    args = ap.parse_args()

    nimbo = pageruns.nimbo_run(args.build, "webaudio-sources")
    chromium = args.chromium or pageruns.ensure_chromium("webaudio-sources")
    site = tempfile.mkdtemp(prefix="webaudio-sources-site-")
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(PAGE % {"mark": MARK})
    server = pageruns.serve(site)
    counts = [int(n) for n in args.sources.split(",")]
    reaper = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "pageruns.py"), "--reap", "--"]
    pin = ["taskset", "-c", args.cpus]
    profile = tempfile.mkdtemp(prefix="webaudio-sources-")
    limit = 60 + args.seconds * 3

    figures = {(side, n): [] for n in counts for side in ("engine", "chromium")}
    loads = []
    for r, side in pageruns.interleaved_rounds(args.rounds, profile, loads):
        for n in counts:
            url = "http://127.0.0.1:%d/index.html?n=%d&s=%d" % (server.server_address[1], n, args.seconds)
            if side == "engine":
                command = pin + reaper + [nimbo, url, "--headless", "--console", "--quiet", "--frames", "100000000"]
                stream, env = "stdout", dict(os.environ, ALSOFT_DRIVERS="null")
            else:
                shutil.rmtree(profile, ignore_errors=True)
                os.makedirs(profile)
                command = pin + reaper + pageruns.chromium_command(chromium, profile, url, gpu_flags=False)
                command.insert(-1, "--disable-gpu")
                command.insert(-1, "--autoplay-policy=no-user-gesture-required")
                stream, env = "stderr", None
            value = one_run(command, stream, env, limit)
            if value is None:
                print("round %d %-8s %4d sources: no result" % (r + 1, side, n), flush=True)
                continue
            figures[(side, n)].append(value)
            print("round %d %-8s %4d sources: %.3f s of processor time per s of audio" % (r + 1, side, n, value),
                  flush=True)
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(site, ignore_errors=True)

    print()
    print("processor time of the whole program per second of audio (s/s), medians of %d interleaved rounds, "
          "cores %s, %d cores online, load average %.1f to %.1f" %
          (args.rounds, args.cpus, os.cpu_count(), min(loads), max(loads)))
    print("%8s %9s %9s %7s" % ("sources", "engine", "chrome", "ratio"))
    for n in counts:
        e, c = figures[("engine", n)], figures[("chromium", n)]
        if e and c:
            me, mc = statistics.median(e), statistics.median(c)
            print("%8d %9.3f %9.3f %7.2f" % (n, me, mc, me / mc))


if __name__ == "__main__":
    main()
