#!/usr/bin/env python3
"""The tests' build compiles everything the release build does.

CI builds only the debug preset; `make run` and `make bench` build the release preset. This
configures both presets (no build) into scratch folders, reads each one's targets and sources
through CMake's file API, and fails naming every release target the debug preset lacks or builds
differently, and every source a release target compiles that its debug twin does not. Sources
generated in the build folder compare by their place inside it.

Usage: release_covered.py SOURCE_FOLDER (with the presets "debug" and "release")
"""
import json
import os
import subprocess
import sys
import tempfile


def configure(source, preset, folder):
    query = os.path.join(folder, ".cmake", "api", "v1", "query")
    os.makedirs(query)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    return subprocess.Popen(["cmake", "--preset", preset, "-B", folder], cwd=source,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def targets(source, folder):
    """Each target's name: its type and the sources it compiles."""
    reply = os.path.join(folder, ".cmake", "api", "v1", "reply")
    index = max(name for name in os.listdir(reply) if name.startswith("index-"))
    with open(os.path.join(reply, index)) as file:
        codemodel = json.load(file)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel)) as file:
        configuration = json.load(file)["configurations"][0]
    found = {}
    for entry in configuration["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as file:
            target = json.load(file)
        sources = set()
        for item in target.get("sources", []):
            path = os.path.normpath(os.path.join(source, item["path"]))
            if os.path.commonpath([path, folder]) == folder:
                sources.add("<build>/" + os.path.relpath(path, folder))
            else:
                sources.add(os.path.relpath(path, source))
        found[target["name"]] = (target["type"], sources)
    return found


def main():
    source = os.path.realpath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        folders = {preset: os.path.join(scratch, preset) for preset in ("debug", "release")}
        runs = {preset: configure(source, preset, folder) for preset, folder in folders.items()}
        for preset, run in runs.items():
            output, _ = run.communicate()
            if run.returncode != 0:
                sys.exit(f"the {preset} preset does not configure:\n{output}")
        debug = targets(source, folders["debug"])
        release = targets(source, folders["release"])

    faults = []
    for name, (kind, sources) in sorted(release.items()):
        if name not in debug:
            faults.append(f"{name} ({kind}): built by the release preset, not by the debug preset")
            continue
        if debug[name][0] != kind:
            faults.append(f"{name}: {kind} in the release preset, {debug[name][0]} in the debug preset")
        faults += [f"{name}: {path} is compiled by the release preset only"
                   for path in sorted(sources - debug[name][1])]
    if faults:
        sys.exit("\n".join(faults))
    print(f"the debug preset builds all {len(release)} targets of the release preset and their sources")


if __name__ == "__main__":
    main()
