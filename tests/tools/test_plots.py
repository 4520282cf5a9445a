"""The plotting tools on small fixture files: the pictures are made and show
the data they should."""

import contextlib
import io
import math
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOLS = HERE.parent.parent / "tools"
FIXTURES = HERE / "fixtures"
sys.path.insert(0, str(TOOLS))

import plot_estimates  # noqa: E402
import plot_geometry  # noqa: E402
import plot_tracks  # noqa: E402


class PlotEstimates(unittest.TestCase):
    def setUp(self):
        self.table = plot_estimates.read_table(FIXTURES / "fixture_table.txt")

    def test_reads_every_record_and_the_heading(self):
        self.assertEqual(len(self.table["records"]), 201)
        self.assertEqual(self.table["quantity"], "radiance")
        self.assertEqual(self.table["units"], "W/(m^2 sr nm)")
        self.assertEqual(self.table["records"][-1][:2], (80.0, 360.0))

    def test_polar_map_holds_the_table(self):
        fig, values = plot_estimates.polar_map(self.table)
        records = self.table["records"]
        self.assertEqual(values.shape, (9, 24))
        self.assertTrue((values[0] == records[0][2]).all())  # the zenith Sun
        by_position = {(r[0], r[1]): r[2] for r in records}
        self.assertEqual(values[3, 6], by_position[(30.0, 90.0)])
        ax = fig.axes[0]
        self.assertEqual(ax.get_ylim(), (0.0, 85.0))  # zenith out to the 80-degree ring
        self.assertIn("zenith Sun", ax.get_legend().get_texts()[0].get_text())

    def test_polar_map_marks_the_wall_and_the_suns_behind_it(self):
        fig, _ = plot_estimates.polar_map(self.table)
        ax = fig.axes[0]
        # phisun counts from +x, away from the wall: the reef's half is 90 to 270.
        behind = [bar for c in ax.containers if "behind the wall" in c.get_label()
                  for bar in c.patches]
        self.assertEqual(len(behind), 1)
        self.assertAlmostEqual(math.degrees(behind[0].get_x()), 90.0)
        self.assertAlmostEqual(math.degrees(behind[0].get_width()), 180.0)
        self.assertEqual((behind[0].get_y(), behind[0].get_height()), (0, 85))
        wall = [line for line in ax.get_lines() if line.get_color() == "saddlebrown"]
        self.assertEqual(sorted(round(math.degrees(line.get_xdata()[0])) for line in wall),
                         [90, 270])
        for line in wall:
            self.assertEqual(len(set(line.get_xdata())), 1)  # radial, at one azimuth
        labels = [t.get_text() for t in ax.get_legend().get_texts()]
        self.assertIn("the wall (x = 0)", labels)

    def test_azimuth_lines_with_error_bars(self):
        errors = plot_estimates.read_errors(FIXTURES / "fixture_results.json")
        fig, ax = plot_estimates.azimuth_lines(self.table, errors)
        self.assertEqual(len(ax.containers), 8)  # one error-bar set per zenith angle
        for container in ax.containers:
            self.assertEqual(len(container.lines[0].get_xdata()), 25)
        self.assertEqual(ax.get_xlim(), (0.0, 360.0))
        self.assertEqual(errors[(80.0, 360.0)] > 0, True)
        self.assertIn("±1 standard error", ax.get_ylabel())
        self.assertLegendOutside(fig, ax)

    def assertLegendOutside(self, fig, ax):
        """The legend lies beside the axes, covering none of the data."""
        fig.canvas.draw()
        legend = ax.get_legend().get_window_extent()
        self.assertFalse(legend.overlaps(ax.get_window_extent()))

    def test_azimuth_lines_without_errors_claim_no_bars(self):
        fig, ax = plot_estimates.azimuth_lines(self.table)
        self.assertNotIn("standard error", ax.get_ylabel())
        self.assertLegendOutside(fig, ax)

    def test_writes_png_and_svg(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = str(Path(tmp) / "t")
            code = plot_estimates.main([str(FIXTURES / "fixture_table.txt"), "--results",
                                        str(FIXTURES / "fixture_results.json"), "--out", prefix])
            self.assertEqual(code, 0)
            for name in ("t_map.png", "t_map.svg", "t_azimuth.png", "t_azimuth.svg"):
                self.assertGreater((Path(tmp) / name).stat().st_size, 1000, name)

    def test_other_files_are_one_clear_line(self):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            code = plot_estimates.main([str(FIXTURES / "fixture_ray_tracks.txt")])
        self.assertEqual(code, 2)
        self.assertEqual(err.getvalue().count("\n"), 1)
        self.assertIn("not a Korva estimate table", err.getvalue())


class PlotTracks(unittest.TestCase):
    def setUp(self):
        self.header, self.rays = plot_tracks.read_tracks(FIXTURES / "fixture_ray_tracks.txt")

    def test_reads_the_header_and_rays(self):
        self.assertEqual(sorted(self.rays), [1, 2, 3])
        self.assertEqual(self.header["detector"], (1.0, 0.0, 5.0))
        self.assertEqual(self.rays[1][0][0], "initial")

    def test_draws_the_chosen_rays_inside_the_axes(self):
        chosen = {k: v for k, v in self.rays.items() if k in plot_tracks.parse_selection("1,3")}
        fig, drawn = plot_tracks.plot(self.header, chosen, ztop=3.0)
        self.assertEqual(drawn, 2)
        side = fig.axes[1]
        labels = [t.get_text() for t in side.get_legend().get_texts()]
        self.assertIn("ray 1", labels)
        self.assertIn("ray 3", labels)
        self.assertNotIn("ray 2", labels)
        x0, x1 = side.get_xlim()
        z_deep, z_surface = side.get_ylim()
        self.assertEqual(z_surface, 0.0)  # depth grows downward
        for events in chosen.values():
            for _kind, a, b in plot_tracks.drawn_segments(events):
                for p in (a, b):
                    self.assertTrue(x0 <= p[0] <= x1 and z_surface <= p[2] <= z_deep, p)
        # A free path cut short by the wall is drawn only to the wall.
        segments = plot_tracks.drawn_segments(self.rays[1])
        self.assertEqual(segments[0][0], "wall incident")
        self.assertEqual(segments[0][2][0], 0.0)

    def test_reef_top_from_the_rays_and_files(self):
        self.assertEqual(plot_tracks.parse_selection("2-4,7"), {2, 3, 4, 7})
        with tempfile.TemporaryDirectory() as tmp:
            prefix = str(Path(tmp) / "tracks")
            self.assertEqual(plot_tracks.main([str(FIXTURES / "fixture_ray_tracks.txt"),
                                               "--ztop", "3", "--out", prefix]), 0)
            self.assertGreater(Path(prefix + ".png").stat().st_size, 1000)
            self.assertGreater(Path(prefix + ".svg").stat().st_size, 1000)
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            code = plot_tracks.main([str(FIXTURES / "fixture_table.txt")])
        self.assertEqual(code, 2)
        self.assertIn("not a Korva ray-track file", err.getvalue())

    def reef(self, fig):
        """The side view's reef outline: its (x, z) vertices, or None."""
        side = fig.axes[1]
        patches = [p for p in side.patches if p.get_label().startswith("reef")]
        if not patches:
            return None
        self.assertEqual(len(patches), 1)
        return {tuple(v) for v in patches[0].get_xy()}

    def test_reef_is_drawn_from_the_run_inputs(self):
        tracks = str(FIXTURES / "fixture_ray_tracks.txt")
        # No fixture ray hits the top, so without the inputs there is no reef.
        _h, rays, ztop = plot_tracks.load(plot_tracks.parse_args([tracks]))
        self.assertIsNone(ztop)
        fig, _ = plot_tracks.plot(self.header, rays, ztop)
        self.assertIsNone(self.reef(fig))
        with tempfile.TemporaryDirectory() as tmp:
            # Another reef top than the example's, so that a default cannot pass.
            results = Path(tmp) / "r.json"
            results.write_text((FIXTURES / "fixture_results.json").read_text()
                               .replace('"ztop": 3.0', '"ztop": 2.25'))
            csv_results = Path(tmp) / "r.csv"
            csv_results.write_text("# input rootname = \"fixture\"\n# input ztop = 2.25\n"
                                   "# input z2deep = 30\n# input xD = 1\n# input yD = 0\n"
                                   "# input zD = 5\nthetasun,phisun,estimate\n")
            printout = Path(tmp) / "p.txt"
            printout.write_text((FIXTURES / "fixture_printout.txt").read_text()
                                .replace("ztop =  3.00 m", "ztop =  2.25 m"))
            defaults = Path(tmp) / "d.txt"
            lines = plot_geometry.EXAMPLE.read_text().splitlines(keepends=True)
            lines[3] = lines[3].replace("3.0", "2.25", 1)
            defaults.write_text("".join(lines))
            for option, path in (("--results", results), ("--results", csv_results),
                                 ("--printout", printout), ("--defaults", defaults)):
                _h, rays, ztop = plot_tracks.load(plot_tracks.parse_args([tracks, option,
                                                                          str(path)]))
                self.assertEqual(ztop, 2.25, option)
            fig, _ = plot_tracks.plot(self.header, rays, ztop)
            x0 = fig.axes[1].get_xlim()[0]
            # Top at ztop for x < 0, the wall at x = 0 from ztop down to the kill depth.
            self.assertEqual(self.reef(fig), {(x0, 2.25), (0.0, 2.25), (0.0, 30.0), (x0, 30.0)})
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                code = plot_tracks.main([tracks, "--printout", str(FIXTURES / "fixture_table.txt"),
                                         "--out", str(Path(tmp) / "t")])
            self.assertEqual(code, 2)
            self.assertIn("not a Korva printout file", err.getvalue())

    def test_side_view_is_true_to_scale_around_the_rays(self):
        one = {1: self.rays[1]}  # drawn above 5.1 m, from x = 0 to 14.7 m
        fig, _ = plot_tracks.plot(self.header, one, ztop=3.0)
        side = fig.axes[1]
        self.assertEqual(side.get_aspect(), 1.0)
        x0, x1 = side.get_xlim()
        z_deep, z_surface = side.get_ylim()
        self.assertEqual(z_surface, 0.0)
        self.assertTrue(-1.5 < x0 < 0.0 and 14.7 < x1 < 16.0, (x0, x1))
        self.assertTrue(5.1 < z_deep < 6.5, z_deep)  # not down to the kill depth, 30 m
        kill = [line for line in side.get_lines() if line.get_label().startswith("kill depth")]
        self.assertEqual(len(kill), 1)
        self.assertEqual(list(kill[0].get_ydata()), [30.0, 30.0])
        self.assertIn("below the view", kill[0].get_label())
        self.assertLegendOutside(fig, side)

    def assertLegendOutside(self, fig, ax):
        fig.canvas.draw()
        self.assertFalse(ax.get_legend().get_window_extent().overlaps(ax.get_window_extent()))


class PlotGeometry(unittest.TestCase):
    def test_reads_the_scene_and_points_the_way_the_frame_says(self):
        scene = plot_geometry.read_scene(plot_geometry.EXAMPLE)
        self.assertEqual((scene["ztop"], scene["z2deep"]), (3.0, 30.0))
        self.assertEqual((scene["xD"], scene["zD"], scene["thetaD"], scene["phiD"]),
                         (1.0, 5.0, 90.0, 180.0))
        cases = [((0, 0), (0, 0, 1)),      # thetaD = 0 looks down, +z
                 ((180, 0), (0, 0, -1)),   # straight up
                 ((90, 0), (1, 0, 0)),     # away from the wall
                 ((90, 180), (-1, 0, 0)),  # at the wall
                 ((90, 90), (0, 1, 0))]    # along the wall, +y
        for (theta, phi), want in cases:
            got = plot_geometry.look_vector(theta, phi)
            for g, w in zip(got, want):
                self.assertAlmostEqual(g, w, places=12, msg=(theta, phi))

    def test_writes_png_and_svg_or_one_clear_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = str(Path(tmp) / "g")
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(plot_geometry.main(["--out", prefix]), 0)
            for name in ("g.png", "g.svg"):
                self.assertGreater((Path(tmp) / name).stat().st_size, 1000, name)
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                code = plot_geometry.main(["--out", prefix, "--defaults", str(Path(tmp) / "no")])
            self.assertEqual(code, 2)
            self.assertEqual(len(err.getvalue().splitlines()), 1)
            self.assertIn("cannot read the scene from", err.getvalue())

    def test_the_detector_is_drawn_where_the_defaults_put_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            defaults = Path(tmp) / "d.txt"
            lines = plot_geometry.EXAMPLE.read_text().splitlines(keepends=True)
            lines[4] = "   6.0  -4.0  9.0  60.0  135.0  1  5.0     xD yD zD thetaD phiD\n"
            defaults.write_text("".join(lines))
            scene = plot_geometry.read_scene(defaults)
        fig = plot_geometry.figure(scene)
        side, top = fig.axes
        for ax, where in ((side, (6.0, 9.0)), (top, (6.0, -4.0))):
            dots = [line for line in ax.get_lines() if line.get_marker() == "o"]
            self.assertEqual(len(dots), 1, ax.get_title())
            self.assertEqual((dots[0].get_xdata()[0], dots[0].get_ydata()[0]), where)
            x0, x1 = ax.get_xlim()
            y_lo, y_hi = sorted(ax.get_ylim())
            self.assertTrue(x0 < where[0] < x1 and y_lo < where[1] < y_hi, ax.get_title())
        self.assertEqual(top.get_aspect(), 1.0)


if __name__ == "__main__":
    unittest.main()
