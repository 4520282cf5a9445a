# Sphinx configuration of Korva's manual: Markdown pages (MyST) that read as
# they are on the repository's host; make docs builds them with -W.
project = "Korva"
author = "the Korva developers"
extensions = ["myst_parser"]
source_suffix = {".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build"]
# Links to a page's sections by their titles ([x](page.md#section)).
myst_heading_anchors = 3
html_theme = "alabaster"
html_theme_options = {"nosidebar": False}
html_show_sourcelink = False
