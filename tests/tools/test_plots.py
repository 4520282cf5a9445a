"""The plotting tools on small fixture files: the pictures are made and show
the data they should."""

import contextlib
import io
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


if __name__ == "__main__":
    unittest.main()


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
