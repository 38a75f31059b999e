#!/usr/bin/env python3
"""Splits a generated novel (Markdown from `wrendle-content md`) into chapter files for the
export benchmark: one file per page-break-separated chapter, each with the definitions of the
footnotes it references. Keeps the first `notes` footnotes and drops the other references, so a
novel carries the footnote count the benchmark names.

  split_novel.py NOVEL.md OUT_DIR NOTES
"""
import re
import sys
from pathlib import Path

source, out_dir, keep = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3])
text = source.read_text(encoding="utf-8")
definition = re.compile(r"^\[\^([^\]\n]+)\]: (.*)$", re.M)
notes = {m.group(1): m.group(2) for m in definition.finditer(text)}
body = definition.sub("", text).rstrip() + "\n"
kept = set(list(notes)[:keep])
body = re.sub(r"\[\^([^\]\n]+)\]", lambda m: m.group(0) if m.group(1) in kept else "", body)
out_dir.mkdir(parents=True, exist_ok=True)
chapters = re.split(r"\n<!-- wrendle-page-break -->\n", body)
for i, chapter in enumerate(chapters, 1):
    refs = re.findall(r"\[\^([^\]\n]+)\]", chapter)
    seen = []
    for r in refs:
        if r not in seen:
            seen.append(r)
    defs = "".join(f"[^{r}]: {notes[r]}\n" for r in seen)
    (out_dir / f"chapter-{i:03}.md").write_text(chapter.strip() + "\n\n" + defs, encoding="utf-8")
print(f"{len(chapters)} chapters, {len(kept)} footnotes")
