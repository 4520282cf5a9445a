#!/usr/bin/python3
"""Plot a Korva ray-track file: the rays in 3-D and in an x-z side view, with
the reef top, the reef wall, the sea surface and the detector, and the events
marked by kind (scattering, reef reflections, surface crossings). Writes PNG
and SVG.

Usage: plot_tracks.py TRACKS [--rays 1,3-5] [--ztop DEPTH] [--out PREFIX]
"""

import argparse
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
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


def reef_top(rays):
    """The reef-top depth, from the rays' reef-top hits; None if none hit it."""
    for events in rays.values():
        for kind, _start, end in events:
            if kind == "top incident":
                return end[2]
    return None


def plot(header, rays, ztop=None):
    """The 3-D figure and the x-z side view; returns (figure, rays drawn)."""
    points = [p for events in rays.values() for _kind, a, b in drawn_segments(events)
              for p in (a, b)] + [header["detector"]]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    zs = [p[2] for p in points]
    xlim = (min(xs + [0.0]) - 0.5, max(xs + [0.0]) + 0.5)
    ylim = (min(ys) - 0.5, max(ys) + 0.5)
    zlim = (min(zs + [0.0]), max(zs) + 0.5)
    fig = plt.figure(figsize=(13, 6))
    ax3 = fig.add_subplot(1, 2, 1, projection="3d")
    side = fig.add_subplot(1, 2, 2)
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
    # The sea surface, the reef top (x <= 0 at ztop) and the wall (x = 0 below it).
    side.axhline(0.0, color="tab:blue", linewidth=1.5)
    if ztop is not None:
        side.fill_between([xlim[0], 0.0], ztop, zlim[1], color="tan", alpha=0.5,
                          label=f"reef (top at {ztop:g} m)")
        ax3.plot_surface(*_plane_x(xlim[0], 0.0, ylim, ztop), color="tan", alpha=0.3)
        ax3.plot_surface(*_plane_wall(ylim, ztop, zlim[1]), color="tan", alpha=0.3)
    ax3.plot_surface(*_plane_x(xlim[0], xlim[1], ylim, 0.0), color="tab:blue", alpha=0.1)
    ax3.set_xlim(*xlim)
    ax3.set_ylim(*ylim)
    ax3.set_zlim(zlim[1], zlim[0])  # depth down
    ax3.set_xlabel("x [m] (away from the wall)")
    ax3.set_ylabel("y [m] (along the wall)")
    ax3.set_zlabel("depth z [m]")
    side.set_xlim(*xlim)
    side.set_ylim(zlim[1], zlim[0])
    side.set_xlabel("x [m] (away from the wall)")
    side.set_ylabel("depth z [m]")
    side.set_title("side view (x-z)")
    side.legend(fontsize=7, loc="lower right")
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


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tracks", help="a ray-track file (..._ray_tracks.txt)")
    parser.add_argument("--rays", help="the rays to draw, e.g. 1,3-5 (default: all)")
    parser.add_argument("--ztop", type=float,
                        help="reef-top depth [m] (default: from the rays that hit it)")
    parser.add_argument("--out", help="output prefix (default: the file's path without .txt)")
    args = parser.parse_args(argv)
    try:
        header, rays = read_tracks(args.tracks)
        if args.rays:
            chosen = parse_selection(args.rays)
            rays = {k: v for k, v in rays.items() if k in chosen}
    except (OSError, UnicodeDecodeError, FormatError, ValueError) as e:
        print(f"plot_tracks.py: {args.tracks}: {e}", file=sys.stderr)
        return 2
    fig, _ = plot(header, rays, args.ztop if args.ztop is not None else reef_top(rays))
    prefix = args.out or str(Path(args.tracks).with_suffix(""))
    for ext in ("png", "svg"):
        fig.savefig(f"{prefix}.{ext}", dpi=110, bbox_inches="tight")
    plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main())
