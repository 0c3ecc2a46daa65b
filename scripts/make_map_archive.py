#!/usr/bin/env python3
"""Writes tests/data/control/maps.zip: an archive holding a map text under maps/archived.txt."""
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
target = os.path.join(here, "..", "tests", "data", "control", "maps.zip")
text = "[map]\r\nlatitude=12.5\r\nlongitude=-7.25\r\nzoom=9\r\n"
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("maps/archived.txt", date_time=(2024, 1, 1, 0, 0, 0))
    z.writestr(info, text)
