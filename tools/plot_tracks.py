#!/usr/bin/python3
"""Plot a Korva ray-track file: the rays in 3-D and in an x-z side view, with
the reef top, the reef wall, the sea surface and the detector, and the events
marked by kind (scattering, reef reflections, surface crossings). Writes PNG
and SVG.

Usage: plot_tracks.py TRACKS [--rays 1,3-5] [--results FILE | --printout FILE |
                             --defaults FILE] [--ztop DEPTH] [--out PREFIX]

The reef is drawn from the run's inputs: its results file (.json or .csv), its
printout or its defaults file. The track file's own header gives the detector
and the kill depth but not the reef top.
"""

import argparse
import json
import re
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
# The same picture, the same bytes: SVG element ids from a fixed salt, and no
# date in the file (SAVE): a rerun leaves an unchanged picture byte for byte.
matplotlib.rcParams["svg.hashsalt"] = "korva"
SAVE = {"metadata": {"Date": None}}
import matplotlib.pyplot as plt  # noqa: E402

# Kinds whose line is a path segment, and the event at the segment's start.
SEGMENTS = {
    "initial": None,
    "normal": "scattering",
    "top incident": None,
    "top reflected": "reef top reflection",
    "wall incident": None,
    "wall reflected": "reef wall reflection",
    "surface incident": None,
    "surface reflected": "surface crossing",
    "anomalous": None,
}
EVENT_STYLE = {
    "scattering": dict(marker=".", color="tab:gray"),
    "reef top reflection": dict(marker="s", color="tab:brown"),
    "reef wall reflection": dict(marker="D", color="tab:orange"),
    "surface crossing": dict(marker="^", color="tab:blue"),
}


class FormatError(Exception):
    """The file is not what this script reads."""


def read_tracks(path):
    """Header values and the rays: {index: [(kind, (x1,y1,z1), (x2,y2,z2))]}."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    if len(lines) < 5 or not lines[0].startswith("Ray track file for run:"):
        raise FormatError("line 1: not a Korva ray-track file")
    try:
        numbers = [float(lines[1][8 * k:8 * k + 8]) for k in range(8)]
    except ValueError:
        raise FormatError("line 2: expected the detector and depths") from None
    if not lines[4].startswith("     Nscat"):
        raise FormatError("line 5: expected the column heading")
    header = {"title": lines[0][len("Ray track file for run:"):].strip(),
              "detector": tuple(numbers[0:3]), "z2deep": numbers[7]}
    rays = {}
    current = None
    for number, line in enumerate(lines[5:], start=6):
        if line.startswith("Ray ="):
            current = int(line[5:])
            rays[current] = []
            continue
        if current is None or len(line) < 153:
            raise FormatError(f"line {number}: not a track line: {line!r}")
        try:
            v = [float(line[10 + 15 * k:25 + 15 * k]) for k in range(6)]
        except ValueError:
            raise FormatError(f"line {number}: not a track line: {line!r}") from None
        rays[current].append((line[152:], tuple(v[0:3]), tuple(v[3:6])))
    return header, rays


def parse_selection(text):
    """'1,3-5' -> {1, 3, 4, 5}."""
    chosen = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


def drawn_segments(events):
    """The path segments to draw: a free path cut short by the reef or the
    surface is drawn as its "incident" line (from the same start to the hit
    point), not to where the free path would have ended."""
    out = []
    for k, (kind, a, b) in enumerate(events):
        if kind not in SEGMENTS:
            continue
        following = events[k + 1] if k + 1 < len(events) else None
        if following and following[0].endswith("incident") and following[1] == a:
            continue
        out.append((kind, a, b))
    return out


def read_inputs(path, kind):
    """The scene's numbers (ztop, z2deep, xD, yD, zD) from a run's results file
    (kind "results", .json or .csv), printout ("printout") or defaults file
    ("defaults")."""
    path = Path(path)
    names = ("ztop", "z2deep", "xD", "yD", "zD")
    try:
        if kind == "defaults":
            import plot_geometry  # the one reader of a defaults file's scene lines
            scene = plot_geometry.read_scene(path)
            return {k: scene[k] for k in names}
        text = path.read_text(encoding="utf-8")
        if kind == "results" and path.suffix == ".json":
            inputs = json.loads(text)["inputs"]
        elif kind == "results" and path.suffix == ".csv":
            inputs = dict(line[len("# input "):].partition(" = ")[::2]
                          for line in text.splitlines() if line.startswith("# input "))
        elif kind == "results":
            raise FormatError("a results file ends in .json or .csv")
        else:
            inputs = _printout_inputs(text)
        return {k: float(inputs[k]) for k in names}
    except KeyError as e:
        raise FormatError(f"not a Korva {kind} file (no {e.args[0]})") from None
    except (TypeError, ValueError, IndexError, json.JSONDecodeError) as e:
        raise FormatError(f"not a Korva {kind} file ({e})") from None


def _printout_inputs(text):
    """The reef and detector lines of a printout."""
    patterns = {"ztop": r"The reef top is at ztop =\s*(\S+) m",
                "z2deep": r"below depth z2deep =\s*(\S+) m",
                "xyz": r"Detector location \(x,y,z\) =\s*(\S+),\s*(\S+),\s*(\S+)"}
    found = {}
    for name, pattern in patterns.items():
        m = re.search(pattern, text)
        if m is None:
            raise KeyError(name)
        found[name] = m.groups()
    return {"ztop": found["ztop"][0], "z2deep": found["z2deep"][0], "xD": found["xyz"][0],
            "yD": found["xyz"][1], "zD": found["xyz"][2]}


def reef_top(rays):
    """The reef-top depth, from the rays' reef-top hits; None if none hit it."""
    for events in rays.values():
        for kind, _start, end in events:
            if kind == "top incident":
                return end[2]
    return None


def view_limits(header, rays):
    """The x, y and z ranges the drawn rays and the detector span, with the wall
    (x = 0) and the surface (z = 0) in view and a margin; not the whole kill
    depth, which most rays never approach."""
    points = [p for events in rays.values() for _kind, a, b in drawn_segments(events)
              for p in (a, b)] + [header["detector"]]

    def padded(values, low=None):
        lo, hi = min(values), max(values)
        pad = max(0.05 * (hi - lo), 0.5)
        return (lo - pad if low is None else low, hi + pad)

    return (padded([p[0] for p in points] + [0.0]),
            padded([p[1] for p in points]),
            padded([p[2] for p in points] + [0.0], low=0.0))


def plot(header, rays, ztop=None):
    """The 3-D figure and the x-z side view, at true proportions; the reef is
    drawn when its top depth ztop is known. Returns (figure, rays drawn)."""
    xlim, ylim, zlim = view_limits(header, rays)
    z2deep = header["z2deep"]
    fig = plt.figure(figsize=(15, 5.5))
    grid = fig.add_gridspec(1, 2, width_ratios=[1, 1.5], wspace=0.25)
    ax3 = fig.add_subplot(grid[0], projection="3d")
    side = fig.add_subplot(grid[1])
    drawn = 0
    seen_events = set()
    for index, events in sorted(rays.items()):
        color = f"C{drawn % 10}"
        for k, (kind, a, b) in enumerate(drawn_segments(events)):
            ax3.plot([a[0], b[0]], [a[1], b[1]], [a[2], b[2]], color=color, linewidth=0.8)
            side.plot([a[0], b[0]], [a[2], b[2]], color=color, linewidth=0.8,
                      label=f"ray {index}" if k == 0 else None)
            event = SEGMENTS[kind]
            if event:
                style = EVENT_STYLE[event]
                label = event if event not in seen_events else None
                seen_events.add(event)
                ax3.scatter([a[0]], [a[1]], [a[2]], s=12, **style)
                side.scatter([a[0]], [a[2]], s=12, label=label, **style)
        drawn += 1
    det = header["detector"]
    ax3.scatter(*det, marker="*", s=120, color="red")
    side.scatter(det[0], det[2], marker="*", s=120, color="red", label="detector", zorder=5)
    side.axhline(0.0, color="tab:blue", linewidth=1.5, label="sea surface")
    # The reef: its top at ztop for x < 0 and its wall at x = 0 from ztop down
    # to the kill depth, where every ray ends.
    if ztop is not None:
        bottom = max(z2deep, ztop)
        side.fill([xlim[0], 0.0, 0.0, xlim[0]], [ztop, ztop, bottom, bottom], color="tan",
                  alpha=0.5, linewidth=0, label=f"reef (top at {ztop:g} m, wall at x = 0)")
        side.plot([xlim[0], 0.0, 0.0], [ztop, ztop, bottom], color="saddlebrown",
                  linewidth=1.2)
        wall_end = min(bottom, zlim[1])
        ax3.plot_surface(*_plane_x(xlim[0], 0.0, ylim, ztop), color="tan", alpha=0.3)
        if ztop < zlim[1]:
            ax3.plot_surface(*_plane_wall(ylim, ztop, wall_end), color="tan", alpha=0.3)
    below = " (below the view)" if z2deep > zlim[1] else ""
    side.axhline(z2deep, color="black", linestyle="--", linewidth=1,
                 label=f"kill depth z2deep = {z2deep:g} m{below}")
    ax3.plot_surface(*_plane_x(xlim[0], xlim[1], ylim, 0.0), color="tab:blue", alpha=0.1)
    ax3.set_xlim(*xlim)
    ax3.set_ylim(*ylim)
    ax3.set_zlim(zlim[1], zlim[0])  # depth down
    spans = [hi - lo for lo, hi in (xlim, ylim, zlim)]
    # True proportions, but no side thinner than a tenth of the longest.
    ax3.set_box_aspect([max(v, 0.1 * max(spans)) for v in spans])
    ax3.set_xlabel("x [m] (away from the wall)")
    ax3.set_ylabel("y [m] (along the wall)")
    ax3.set_zlabel("depth z [m]")
    side.set_xlim(*xlim)
    side.set_ylim(zlim[1], zlim[0])
    side.set_aspect("equal")  # metres the same both ways
    side.set_xlabel("x [m] (away from the wall)")
    side.set_ylabel("depth z [m]")
    side.set_title("side view (x-z), true proportions")
    # Beside the axes, so that it hides no ray.
    side.legend(fontsize=7, loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0)
    fig.suptitle(header["title"], fontsize=10)
    return fig, drawn


def _plane_x(x0, x1, ylim, z):
    import numpy as np
    x, y = np.meshgrid([x0, x1], list(ylim))
    return x, y, np.full_like(x, z)


def _plane_wall(ylim, z0, z1):
    import numpy as np
    y, z = np.meshgrid(list(ylim), [z0, z1])
    return np.zeros_like(y), y, z


class InputError(Exception):
    """A file named on the command line cannot be read: (path, reason)."""


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tracks", help="a ray-track file (..._ray_tracks.txt)")
    parser.add_argument("--rays", help="the rays to draw, e.g. 1,3-5 (default: all)")
    inputs = parser.add_mutually_exclusive_group()
    inputs.add_argument("--results", help="the run's results file (.json or .csv), for the reef")
    inputs.add_argument("--printout", help="the run's printout (..._Printout.txt), for the reef")
    inputs.add_argument("--defaults", help="the run's defaults file, for the reef")
    parser.add_argument("--ztop", type=float,
                        help="reef-top depth [m] (default: from the run's inputs, else from "
                             "the rays that hit the top)")
    parser.add_argument("--out", help="output prefix (default: the file's path without .txt)")
    return parser.parse_args(argv)


def load(args):
    """The track header, the chosen rays and the reef-top depth (None when
    neither the inputs nor the rays tell it)."""
    try:
        header, rays = read_tracks(args.tracks)
        if args.rays:
            chosen = parse_selection(args.rays)
            rays = {k: v for k, v in rays.items() if k in chosen}
    except (OSError, UnicodeDecodeError, FormatError, ValueError) as e:
        raise InputError(args.tracks, e) from None
    ztop = args.ztop
    for kind in ("results", "printout", "defaults"):
        path = getattr(args, kind)
        if path is None:
            continue
        try:
            scene = read_inputs(path, kind)
        except (OSError, UnicodeDecodeError, FormatError) as e:
            raise InputError(path, e) from None
        # The track header keeps two decimals.
        if any(abs(scene[k] - v) > 0.006 for k, v in zip(("xD", "yD", "zD"), header["detector"])):
            print(f"plot_tracks.py: warning: {path} puts the detector elsewhere than "
                  f"{args.tracks} does; is it the same run's?", file=sys.stderr)
        if ztop is None:
            ztop = scene["ztop"]
    if ztop is None:
        ztop = reef_top(rays)
    return header, rays, ztop


def main(argv=None):
    args = parse_args(argv)
    try:
        header, rays, ztop = load(args)
    except InputError as e:
        print(f"plot_tracks.py: {e.args[0]}: {e.args[1]}", file=sys.stderr)
        return 2
    fig, _ = plot(header, rays, ztop)
    prefix = args.out or str(Path(args.tracks).with_suffix(""))
    for ext in ("png", "svg"):
        fig.savefig(f"{prefix}.{ext}", dpi=110, bbox_inches="tight", **SAVE)
    plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main())
