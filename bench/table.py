"""Prints the rows that the bench/AREA/run.sh scripts wrote as one table, and keeps it with its
date as the last run in bench/README.md (between the two marker lines)."""
import datetime
import os
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
lines = [
    f"Last run: {stamp}, {os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the end.",
    "Ratio = ours / peer (time or size: below 1 is better).",
    "",
    "| area | measure | ours | peer | ratio | goal |",
    "|---|---|---|---|---|---|",
]
lines += ["| " + " | ".join(row + [""] * (6 - len(row))) + " |" for row in rows]
print("\n".join(lines))

readme = sys.argv[2]
begin, end = "<!-- last run: begin -->", "<!-- last run: end -->"
text = open(readme).read()
if begin in text and end in text:
    head, rest = text.split(begin, 1)
    tail = rest.split(end, 1)[1]
    text = head + begin + "\n" + "\n".join(lines) + "\n" + end + tail
else:
    text += "\n" + begin + "\n" + "\n".join(lines) + "\n" + end + "\n"
open(readme, "w").write(text)
