"""Writes the demo world's resources and its region message into a folder,
for the renderer's test of the demo region: one file per resource named
<raw id in hex>.bin, and region101.bin (the payload of message 101)."""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "demoworld"))
import demoworld as dw  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for r in dw.world_resources():
    with open(os.path.join(out, "%08x.bin" % r.id), "wb") as f:
        f.write(r.data)
with open(os.path.join(out, "region101.bin"), "wb") as f:
    f.write(dw.region_message("demo"))
