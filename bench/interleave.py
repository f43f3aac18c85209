#!/usr/bin/env python3
"""Times commands in turn, one run of each per round, so that a slow spell of
the machine falls on all of them alike and their ratios stay fair.

usage: interleave.py [--runs R] [--warmup W] [--prepare CMD] [--target CMD]
                     [--targets K] --export-json FILE -n NAME CMD [-n NAME CMD ...]

Each CMD is split like a shell word list (no shell runs) and started with its
standard input and output on /dev/null. Wall time is from start to reaping;
CPU time (user + system) is the child's own, from wait4. --prepare runs,
untimed, before every run, warm-ups included; a command or a preparation
that fails stops the whole measurement. --target starts a fresh process
before every run, as a child of this script, and puts its id for {pid} in the
command; the command must end it by SIGTERM, or the measurement stops. With
--targets K it starts K of them (the first one's id is {pid}), and the command
must end all K. The order of the commands turns by one
each round, so that none always runs straight after a preparation.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--warmup", type=int, default=0)
    ap.add_argument("--prepare")
    ap.add_argument("--target")
    ap.add_argument("--targets", type=int, default=1)
    ap.add_argument("--export-json", required=True)
    ap.add_argument("-n", "--name", action="append", required=True)
    ap.add_argument("command", nargs="+")
    args = ap.parse_intermixed_args()
    if len(args.name) != len(args.command):
        ap.error("every command needs one -n NAME before it")

    commands = []
    for name, line in zip(args.name, args.command):
        argv = shlex.split(line)
        path = shutil.which(argv[0])
        if path is None:
            sys.exit(f"interleave.py: no such program: {argv[0]}")
        commands.append({"name": name, "path": path, "argv": argv, "wall": [], "user": [], "system": []})
    prepare = shlex.split(args.prepare) if args.prepare else None
    target = shlex.split(args.target) if args.target else None
    if target:
        target_path = shutil.which(target[0])
        if target_path is None:
            sys.exit(f"interleave.py: no such program: {target[0]}")
        target_path = os.path.realpath(target_path)

    null = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1)]

    def start_target():
        pid = os.posix_spawn(target_path, target, os.environ, file_actions=actions)
        # Until the exec is done the process still shows this script's program.
        deadline = time.monotonic() + 10
        while True:
            try:
                if os.readlink(f"/proc/{pid}/exe") == target_path:
                    return pid
            except OSError:
                pass
            if time.monotonic() > deadline:
                sys.exit(f"interleave.py: the target {pid} did not start")
            time.sleep(0.001)

    def reap_target(pid, name):
        deadline = time.monotonic() + 10
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                sys.exit(f"interleave.py: {name} left its target {pid} alive")
            time.sleep(0.001)
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != 15:
            sys.exit(f"interleave.py: {name}'s target {pid} ended with status {status}")

    def once(cmd):
        if prepare:
            subprocess.run(prepare, check=True)
        argv = cmd["argv"]
        if target:
            victims = [start_target() for _ in range(args.targets)]
            argv = [word.replace("{pid}", str(victims[0])) for word in argv]
        start = time.perf_counter()
        pid = os.posix_spawn(cmd["path"], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"interleave.py: {cmd['name']} exited with {code}")
        if target:
            for victim in victims:
                reap_target(victim, cmd["name"])
        return wall, usage.ru_utime, usage.ru_stime

    for round_ in range(args.warmup + args.runs):
        shift = round_ % len(commands)
        for cmd in commands[shift:] + commands[:shift]:
            wall, user, system = once(cmd)
            if round_ >= args.warmup:
                cmd["wall"].append(wall)
                cmd["user"].append(user)
                cmd["system"].append(system)

    results = []
    for cmd in commands:
        cpu = [u + s for u, s in zip(cmd["user"], cmd["system"])]
        results.append({
            "command": cmd["name"],
            "median": statistics.median(cmd["wall"]),
            "cpu_median": statistics.median(cpu),
            "user_median": statistics.median(cmd["user"]),
            "system_median": statistics.median(cmd["system"]),
            "times": cmd["wall"],
            "cpu": cpu,
        })
        print(f"  {cmd['name']:<24} wall median {results[-1]['median'] * 1000:8.2f} ms"
              f"   CPU median {results[-1]['cpu_median'] * 1000:8.2f} ms", file=sys.stderr)
    with open(args.export_json, "w") as out:
        json.dump({"results": results}, out)


if __name__ == "__main__":
    main()
