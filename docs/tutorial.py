#!/usr/bin/env python3
"""Runs the tutorial and checks that every output it quotes is what the tools print.

    tutorial.py [--update] --path DIR[:DIR...] --work DIR TUTORIAL.md

A fenced block whose info string is "zs NAME" or "python NAME" is written to NAME in the
work directory. In a block marked "console", each line that starts with "$ " is a command,
run there with bash and the tools' directories first on PATH; the lines up to the next
command are what it prints, standard output and standard error together. Without --update
a difference is reported as a diff and the exit status is 1; with --update the tutorial's
quoted outputs are written anew.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys


def run(cmd, work, path):
    path = os.pathsep.join(os.path.abspath(d) for d in path.split(os.pathsep))
    env = dict(os.environ, PATH=path + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C", COLUMNS="80")
    p = subprocess.run(["bash", "-c", cmd], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=60)
    return p.stdout.decode("utf-8", "backslashreplace").splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--path", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("tutorial")
    a = ap.parse_args()
    with open(a.tutorial, encoding="utf-8") as f:
        lines = f.read().splitlines()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)

    out, failed, commands = [], False, 0
    i = 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        if line.startswith(("```zs ", "```python ")):
            name = line.split(" ", 1)[1].strip()
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                out.append(lines[i])
                i += 1
            with open(os.path.join(a.work, name), "w", encoding="utf-8") as f:
                f.write("\n".join(body) + "\n")
        elif line == "```console":
            while i < len(lines) and lines[i] != "```":
                cmd = lines[i]
                if not cmd.startswith("$ "):
                    sys.exit(f"{a.tutorial}:{i + 1}: a console block must start with a command")
                i += 1
                quoted = []
                while i < len(lines) and lines[i] != "```" and not lines[i].startswith("$ "):
                    quoted.append(lines[i])
                    i += 1
                got = run(cmd[2:], a.work, a.path)
                commands += 1
                out.append(cmd)
                out.extend(got)
                if got != quoted and not a.update:
                    failed = True
                    print(f"{a.tutorial}: the output of '{cmd[2:]}' differs:")
                    sys.stdout.writelines(l + "\n" for l in difflib.unified_diff(quoted, got, "tutorial", "tools", lineterm=""))
    if a.update:
        with open(a.tutorial, "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")
        print(f"{a.tutorial}: {commands} outputs written")
        return 0
    if commands == 0:
        sys.exit(f"{a.tutorial}: no commands found")
    if failed:
        print("after a deliberate change, rewrite the outputs with: cmake --build --preset check --target tutorial")
        return 1
    print(f"{a.tutorial}: {commands} commands, every output as quoted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
