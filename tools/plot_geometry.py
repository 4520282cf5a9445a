#!/usr/bin/python3
"""Draws Korva's scene and its sign conventions: a side view (x-z) with the reef
top and wall, the sea surface, the kill depth and the detector looking along
(thetaD, phiD), and a view from above (x-y) with the wall, the wind and the
azimuths of the detector and the Sun.

Usage: plot_geometry.py [--out PREFIX] [--defaults FILE]
Writes PREFIX.png and PREFIX.svg (default docs/images/geometry). The scene's
numbers are the defaults file's (default: the shipped example's).
"""

import argparse
import math
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
# The same picture, the same bytes: SVG element ids from a fixed salt, and no
# date in the file (SAVE): a rerun leaves an unchanged picture byte for byte.
matplotlib.rcParams["svg.hashsalt"] = "korva"
SAVE = {"metadata": {"Date": None}}
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Arc, Rectangle  # noqa: E402

HERE = Path(__file__).resolve().parent
EXAMPLE = HERE.parent / "examples" / "wall" / "defaults_wall.txt"


def read_scene(path):
    """ztop, z2deep, xD, yD, zD, thetaD, phiD from a defaults file's lines 4 and
    5 (their leading numbers; comments follow them)."""
    lines = Path(path).read_text().splitlines()
    reef = [float(v) for v in lines[3].replace(",", " ").split()[:4]]
    detector = [float(v) for v in lines[4].replace(",", " ").split()[:5]]
    return {"ztop": reef[0], "z2deep": reef[1], "xD": detector[0], "yD": detector[1],
            "zD": detector[2], "thetaD": detector[3], "phiD": detector[4]}


def look_vector(theta_deg, phi_deg):
    """The unit direction (x, y, z) of polar angle theta from +z (down) and
    azimuth phi from +x toward +y."""
    t, p = math.radians(theta_deg), math.radians(phi_deg)
    return math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)


def side_view(ax, scene):
    """x to the right (away from the wall), depth z downward."""
    ztop, xD, zD = scene["ztop"], scene["xD"], scene["zD"]
    depth = max(zD + 3, ztop + 5)
    left, right = -4.0, max(xD + 4, 6.0)
    ax.add_patch(Rectangle((left, ztop), -left, depth - ztop, color="#c8a27a", zorder=1))
    ax.text(left / 2, (ztop + depth) / 2, "reef\n(x < 0 below ztop)", ha="center", va="center")
    ax.axhline(0, color="tab:blue", lw=2)
    ax.text(right, -0.15, "sea surface z = 0", ha="right", va="bottom", color="tab:blue")
    ax.annotate("reef top z = ztop, Rtop", (left / 2, ztop), (left / 2, ztop - 0.9), ha="center",
                arrowprops={"arrowstyle": "->"})
    ax.annotate("reef wall x = 0, Rwall", (0, ztop + 1.2), (1.0, ztop - 0.4),
                arrowprops={"arrowstyle": "->"})
    ax.text(right, depth - 0.1, f"rays are killed at z2deep = {scene['z2deep']:g} m (below)",
            ha="right", va="bottom", fontsize=8)
    # The detector and the way it looks, projected on x-z.
    dx, _, dz = look_vector(scene["thetaD"], scene["phiD"])
    ax.plot([xD], [zD], "ko", zorder=3)
    ax.annotate("", (xD + 1.5 * dx, zD + 1.5 * dz), (xD, zD),
                arrowprops={"arrowstyle": "-|>", "color": "k", "lw": 1.5})
    ax.plot([xD, xD], [zD, zD + 1.6], "k:", lw=1)
    ax.add_patch(Arc((xD, zD), 1.4, 1.4, theta1=90, theta2=90 + scene["thetaD"], color="k"))
    ax.text(xD + 0.1, zD + 1.7, "thetaD = 0 looks down (+z)", fontsize=8, va="top")
    ax.text(xD + 0.1, zD - 0.35,
            f"detector (xD, zD) = ({xD:g}, {zD:g}) m\nthetaD = {scene['thetaD']:g} deg",
            fontsize=8, va="bottom")
    # Axes of the frame, in the water near the surface.
    ax.annotate("", (right - 0.2, 0.8), (right - 1.7, 0.8), arrowprops={"arrowstyle": "-|>"})
    ax.text(right - 0.2, 1.15, "x: away from the wall, downwind", ha="right", va="top",
            fontsize=8)
    ax.annotate("", (right - 0.3, 3.0), (right - 0.3, 1.5), arrowprops={"arrowstyle": "-|>"})
    ax.text(right - 0.45, 2.3, "z: depth", ha="right", fontsize=8)
    ax.set_xlim(left, right)
    ax.set_ylim(depth, -1.5)  # depth grows downward on the page
    ax.set_xlabel("x [m]")
    ax.set_ylabel("z, depth [m]")
    ax.set_title("Side view (x-z)")
    ax.set_aspect("equal")


def top_view(ax, scene):
    """x to the right, y up the page: azimuths count from +x toward +y. The
    detector is drawn at (xD, yD); the view grows to hold it."""
    cx, cy = scene["xD"], scene["yD"]
    left, right = -3.0, max(4.9, cx + 3.4)
    low, high = min(-3.0, cy - 2.5), max(3.2, cy + 2.2)
    ax.add_patch(Rectangle((left, low), -left, high - low, color="#c8a27a", zorder=1))
    ax.text(left / 2, high - 0.7, "reef", ha="center")
    ax.axvline(0, color="saddlebrown", lw=2)
    ax.text(0.1, low + 0.2, "wall x = 0", fontsize=8)
    ax.annotate("", (2.8, high - 0.8), (1.0, high - 0.8),
                arrowprops={"arrowstyle": "-|>", "color": "tab:green", "lw": 2})
    ax.text(1.0, high - 0.65, "wind blows toward +x\n(azimuth 0 = downwind)", color="tab:green",
            fontsize=8)
    dx, dy, _ = look_vector(90, scene["phiD"])
    ax.plot([cx], [cy], "ko")
    ax.annotate("", (cx + 1.2 * dx, cy + 1.2 * dy), (cx, cy),
                arrowprops={"arrowstyle": "-|>", "color": "k", "lw": 1.5})
    ax.text(cx - 0.1, cy - 0.45, f"detector at (xD, yD) = ({cx:g}, {cy:g}) m\n"
            f"looks in phiD = {scene['phiD']:g} deg\n"
            "(0 away from the wall, 180 at it)", fontsize=8, ha="center", va="top")
    for phi in (0, 90):
        sx, sy, _ = look_vector(90, phi)
        ax.annotate("", (cx + 1.4 * sx, cy + 1.4 * sy), (cx, cy),
                    arrowprops={"arrowstyle": "->", "color": "tab:orange", "ls": "--"})
    ax.text(cx + 1.45, cy, "Sun at phisun = 0\n(over open water)", color="tab:orange",
            fontsize=8, va="center")
    ax.text(cx, cy + 1.5, "phisun = 90 (+y)", color="tab:orange", fontsize=8, ha="center")
    ax.set_xlim(left, right)
    ax.set_ylim(low, high)
    ax.set_xlabel("x [m]")
    ax.set_ylabel("y [m] (along the wall)")
    ax.set_title("From above (x-y)")
    ax.set_aspect("equal")


def figure(scene):
    fig, (side, top) = plt.subplots(1, 2, figsize=(12, 5.2),
                                    gridspec_kw={"width_ratios": [1.35, 1]})
    side_view(side, scene)
    top_view(top, scene)
    fig.suptitle("Korva's frame: angles in degrees; a direction (theta, phi) has theta from "
                 "+z (down) and phi from +x toward +y", fontsize=10)
    fig.tight_layout()
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=str(HERE.parent / "docs" / "images" / "geometry"),
                        help="output prefix (PREFIX.png and PREFIX.svg)")
    parser.add_argument("--defaults", default=str(EXAMPLE), help="a defaults file")
    args = parser.parse_args(argv)
    try:
        scene = read_scene(args.defaults)
    except (OSError, ValueError, IndexError) as e:
        print(f"plot_geometry.py: cannot read the scene from {args.defaults}: {e}",
              file=sys.stderr)
        return 2
    fig = figure(scene)
    for ext in ("png", "svg"):
        fig.savefig(f"{args.out}.{ext}", dpi=110, **SAVE)
    print(f"wrote {args.out}.png and {args.out}.svg")
    return 0


if __name__ == "__main__":
    sys.exit(main())
