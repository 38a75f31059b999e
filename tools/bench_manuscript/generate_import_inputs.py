#!/usr/bin/env python3
"""Seeded inputs for the import benchmark.

  generate_import_inputs.py docx WORDS FOOTNOTES OUT.docx   a novel as WordprocessingML: chapter
      headings (Heading 1), scene headings (Heading 2), paragraphs with bold and italic runs,
      footnotes spread evenly, a page break before every chapter
  generate_import_inputs.py folder FILES WORDS OUT.zip      a folder ZIP of Markdown chapters
"""
import random
import sys
import zipfile
from xml.sax.saxutils import escape

VOCABULARY = (
    "the a of and to in was she he it that her his with for on had at as but not by "
    "lantern harbour winter letter silence river morning window stone garden whisper "
    "shadow journey promise mirror evening question answer distance memory island "
    "quietly suddenly never almost always slowly carefully perhaps tomorrow yesterday "
    "walked remembered opened listened wondered carried followed noticed returned "
    "café naïve façade Zoë Ångström über coöperate — “quoted” it’s don’t 1847 3.14"
).split()

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def sentence(rng):
    words = [rng.choice(VOCABULARY) for _ in range(rng.randint(6, 19))]
    words[0] = words[0][:1].upper() + words[0][1:]
    return words


def run(text, props=""):
    rpr = f"<w:rPr>{props}</w:rPr>" if props else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def para(runs, style=None):
    ppr = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
    return f"<w:p>{ppr}{''.join(runs)}</w:p>"


def docx(words_wanted, footnotes_wanted, out):
    rng = random.Random(7)
    body, notes = [], []
    words = 0
    chapter = 0
    # Paragraphs average about 45 words; spread the footnotes evenly over them.
    paragraphs_expected = max(1, words_wanted // 45)
    every = max(1, paragraphs_expected // max(1, footnotes_wanted))
    paragraph_index = 0
    while words < words_wanted:
        if paragraph_index % 40 == 0:
            chapter += 1
            if chapter > 1:
                body.append('<w:p><w:r><w:br w:type="page"/></w:r></w:p>')
            body.append(para([run(f"Chapter {chapter}")], "Heading1"))
        elif paragraph_index % 10 == 0:
            body.append(para([run("Scene " + " ".join(sentence(rng)[:3]))], "Heading2"))
        runs = []
        for _ in range(rng.randint(2, 4)):
            s = sentence(rng)
            words += len(s)
            cut = rng.randint(1, len(s) - 1)
            runs.append(run(" ".join(s[:cut]) + " "))
            runs.append(run(" ".join(s[cut:]) + ". ", rng.choice(["<w:b/>", "<w:i/>", ""])))
        if paragraph_index % every == 0 and len(notes) < footnotes_wanted:
            note_id = len(notes) + 1
            notes.append(f'<w:footnote w:id="{note_id}"><w:p><w:r><w:footnoteRef/></w:r>'
                         f'{run(" " + " ".join(sentence(rng)) + ".")}</w:p></w:footnote>')
            runs.append(f'<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr>'
                        f'<w:footnoteReference w:id="{note_id}"/></w:r>')
        body.append(para(runs))
        paragraph_index += 1
    document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
                + "".join(body) + '<w:sectPr/></w:body></w:document>')
    footnotes = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:footnotes {W}>'
                 '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
                 '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
                 + "".join(notes) + "</w:footnotes>")
    styles = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:styles {W}>'
              '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
              '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>'
              '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>'
              '<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/><w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style>'
              "</w:styles>")
    content_types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                     '<Default Extension="xml" ContentType="application/xml"/>'
                     '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                     '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
                     '<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>'
                     "</Types>")
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
            "</Relationships>")
    doc_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>'
                "</Relationships>")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/_rels/document.xml.rels", doc_rels)
        z.writestr("word/document.xml", document)
        z.writestr("word/styles.xml", styles)
        z.writestr("word/footnotes.xml", footnotes)


def folder(files, words_per_file, out):
    rng = random.Random(11)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Novel/", "")
        for i in range(1, files + 1):
            part = (i - 1) // 20 + 1
            lines = [f"# Chapter {i}", ""]
            words = 0
            while words < words_per_file:
                s = sentence(rng)
                words += len(s)
                cut = rng.randint(1, len(s) - 1)
                lines.append(" ".join(s[:cut]) + " *" + " ".join(s[cut:]) + "*.")
                lines.append("")
            z.writestr(f"Novel/Part {part}/ch{i}.md", "\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "docx":
        docx(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif len(sys.argv) == 5 and sys.argv[1] == "folder":
        folder(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)
