#!/usr/bin/env python3
"""Regenerates ../layout_cases.inc: small layout cases and the boxes a web browser
gives them. Each case is RCSS plus inner markup; the same text is shown to headless
Chromium (Debian's `chromium`) inside an HTML page whose prelude makes HTML's defaults
match the engine's (no body margin, minimum sizes of 0, 12px scrollbars). Every
element with an id reports its border box, and scroll containers their scroll and
client sizes. Not run by CI; run it by hand after changing a case:

    python3 make_layout_cases.py [path-to-chromium]

With --text it writes ../text_cases.inc instead: line breaking of a paragraph with real
fonts (line count and line widths).
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "layout_cases.inc")

# Shared by the engine and the browser.
PRELUDE = """
body { position: relative; width: 800px; height: 600px; margin: 0; padding: 0;
       font-family: "DejaVu Sans Mono"; font-size: 10px; line-height: 20px; }
div { display: block; }
scrollbarvertical { width: 12px; } scrollbarhorizontal { height: 12px; }
"""
# Browser only: HTML defaults that differ from the engine's.
BROWSER_ONLY = """
html { margin: 0; padding: 0; }
* { min-width: 0; min-height: 0; }
::-webkit-scrollbar { width: 12px; height: 12px; }
"""

CASES = [
    ("flex_row_grow",
     "#c { display: flex; width: 300px; height: 40px; column-gap: 10px; }"
     "#a { flex: 1 1 50px; } #b { flex: 2 1 50px; } #d { width: 30px; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div></div>'),
    ("flex_row_shrink_minmax",
     "#c { display: flex; width: 300px; padding: 5px; border: 2px solid #000; }"
     "#a { width: 200px; height: 10px; flex-shrink: 1; } #b { width: 100px; height: 20px; flex-shrink: 2; min-width: 90px; }"
     "#d { width: 100px; flex-shrink: 1; height: 5px; box-sizing: border-box; padding: 0 10px; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div></div>'),
    ("flex_grow_max",
     "#c { display: flex; width: 400px; height: 30px; }"
     "#a { flex: 1; max-width: 50px; } #b { flex: 1; } #d { flex: 2; min-width: 250px; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div></div>'),
    ("flex_justify",
     ".row { display: flex; width: 200px; height: 20px; } .row div { width: 30px; height: 10px; }"
     "#r1 { justify-content: space-between; } #r2 { justify-content: space-around; } #r3 { justify-content: space-evenly; }"
     "#r4 { justify-content: center; } #r5 { justify-content: flex-end; } #r6 { flex-direction: row-reverse; }",
     '<div class="row" id="r1"><div id="a1"></div><div id="b1"></div><div id="c1"></div></div>'
     '<div class="row" id="r2"><div id="a2"></div><div id="b2"></div><div id="c2"></div></div>'
     '<div class="row" id="r3"><div id="a3"></div><div id="b3"></div><div id="c3"></div></div>'
     '<div class="row" id="r4"><div id="a4"></div><div id="b4"></div></div>'
     '<div class="row" id="r5"><div id="a5"></div><div id="b5"></div></div>'
     '<div class="row" id="r6"><div id="a6"></div><div id="b6"></div></div>'),
    ("flex_column_align",
     "#c { display: flex; flex-direction: column; height: 200px; width: 100px; justify-content: space-between; align-items: center; row-gap: 5px; }"
     "#a { width: 20px; height: 30px; } #b { width: 50px; height: 40px; margin: 5px; } #d { height: 10px; width: 80px; }"
     "#e { display: flex; flex-direction: column-reverse; height: 100px; width: 60px; align-items: flex-end; }"
     "#f { width: 10px; height: 10px; } #g { width: 20px; height: 20px; }"
     "#s { display: flex; flex-direction: column; width: 90px; padding: 3px; } #t { height: 12px; margin-left: 4px; } #u { height: 8px; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div></div>'
     '<div id="e"><div id="f"></div><div id="g"></div></div>'
     '<div id="s"><div id="t"></div><div id="u"></div></div>'),
    ("flex_stretch_and_items",
     "#c { display: flex; width: 300px; height: 60px; align-items: stretch; }"
     "#a { width: 50px; padding: 4px; border: 1px solid #fff; } #b { width: 50px; box-sizing: border-box; padding: 5px; max-height: 30px; }"
     "#d { width: 40px; height: 20px; } #e { width: 30px; margin-top: auto; height: 10px; }"
     "#r { display: flex; width: 300px; align-items: flex-end; } #x { width: 20px; height: 30px; } #y { width: 20px; height: 10px; margin-bottom: 4px; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div><div id="e"></div></div>'
     '<div id="r"><div id="x"></div><div id="y"></div></div>'),
    ("flex_auto_margins_and_basis",
     "#c { display: flex; width: 300px; height: 20px; } #a { width: 40px; } #b { width: 40px; margin-left: auto; }"
     "#d { display: flex; width: 300px; height: 20px; } #e { flex-basis: 25%; } #f { flex: 0 0 50px; margin: 0 auto; } #g { flex-basis: 10%; padding-left: 5px; }"
     "#h { width: 100px; margin: 0 auto; height: 10px; } #i { width: 50%; margin-left: auto; height: 10px; }",
     '<div id="c"><div id="a"></div><div id="b"></div></div>'
     '<div id="d"><div id="e"></div><div id="f"></div><div id="g"></div></div>'
     '<div id="h"></div><div id="i"></div>'),
    ("block_box_model",
     "#a { width: 200px; padding: 10px 5px; border: 3px solid #000; margin: 7px; height: 20px; }"
     "#b { width: 200px; padding: 10px 5px; border: 3px solid #000; margin: 0 7px; height: 20px; box-sizing: border-box; }"
     "#c { width: 50%; padding: 2%; height: 10px; } #d { margin-left: 10%; height: 5px; min-width: 120px; width: 20px; }"
     "#e { max-width: 100px; height: 4px; padding: 1px; }",
     '<div id="a"></div><div id="b"></div><div id="c"></div><div id="d"></div><div id="e"></div>'),
    ("block_margins",
     "#a { height: 10px; margin-bottom: 20px; } #b { height: 10px; margin-top: 15px; margin-bottom: -5px; }"
     "#c { margin-top: 8px; } #c1 { height: 10px; margin-top: 12px; margin-bottom: 6px; }"
     "#d { margin-top: 4px; } #e { margin: 9px 0 3px 0; } #f { height: 5px; }"
     "#g { padding-top: 1px; margin-top: 2px; } #g1 { height: 4px; margin-top: 10px; }"
     "#h { overflow: hidden; margin-top: 5px; } #h1 { height: 4px; margin: 7px 0; }"
     "#i { height: 6px; margin-top: -3px; }",
     '<div id="a"></div><div id="b"></div><div id="c"><div id="c1"></div></div><div id="d"></div>'
     '<div id="e"></div><div id="f"></div><div id="g"><div id="g1"></div></div>'
     '<div id="h"><div id="h1"></div></div><div id="i"></div>'),
    ("absolute_insets",
     "#p { position: relative; width: 400px; height: 300px; margin: 10px; border: 5px solid #000; padding: 8px; }"
     "#a { position: absolute; left: 10px; top: 20px; width: 50px; height: 40px; }"
     "#b { position: absolute; right: 10%; bottom: 5%; width: 25%; height: 30px; }"
     "#c { position: absolute; left: 30px; right: 40px; top: 100px; bottom: 50px; }"
     "#d { position: absolute; left: 0; right: 0; width: 100px; margin: 0 auto; top: 0; height: 10px; }"
     "#e { position: relative; left: 15px; top: -5px; width: 20px; height: 20px; }"
     "#f { position: absolute; width: 10px; height: 10px; }",
     '<div id="p"><div id="a"></div><div id="b"></div><div id="c"></div><div id="d"></div><div id="e"></div><div id="f"></div></div>'),
    ("wrapping_text",
     "#a { width: 100px; } #b { width: 100px; text-align: right; letter-spacing: 2px; }"
     "#c { width: 70px; text-transform: uppercase; } #d { width: 60px; white-space: nowrap; } #e { white-space: pre; width: 300px; }"
     "#f { display: inline-block; } #g { width: 90px; line-height: 30px; }",
     '<div id="a">alpha beta gamma delta epsilon</div>'
     '<div id="b">one two three four five</div>'
     '<div id="c">ab cd ef gh ij kl mn</div>'
     '<div id="d">no wrap here at all</div>'
     '<div id="e">line one\nline two\n\nline four</div>'
     '<div><span id="f">shrink to fit</span></div>'
     '<div id="g">a<br/>b c d e f g h i j k l m</div>'),
    ("flex_text_items",
     "#c { display: flex; width: 240px; column-gap: 8px; } #a { flex: 0 1 auto; } #b { flex: 1; } #d { flex: 0 0 auto; padding: 2px; }",
     '<div id="c"><div id="a">some words here</div><div id="b">x</div><div id="d">fixed</div></div>'),
    ("flex_direct_text",
     "#c { display: flex; width: 200px; column-gap: 4px; align-items: center; } #a { width: 20px; height: 30px; }"
     "#d { display: flex; flex-direction: column; width: 50px; } #e { height: 5px; }",
     '<div id="c">label text<div id="a"></div>more words that wrap</div>'
     '<div id="d">top<div id="e"></div>bottom line</div>'),
    ("flex_baseline",
     "#c { display: flex; width: 300px; align-items: baseline; } #a { line-height: 30px; }"
     "#b { padding-top: 7px; } #d { width: 20px; height: 15px; } #e { width: 30px; padding: 3px; }",
     '<div id="c"><div id="a">big</div><div id="b">small</div><div id="d"></div><div id="e">t<br/>u</div></div>'),
    ("inline_blocks",
     "#p { width: 200px; } #ib { display: inline-block; width: 30px; height: 30px; }"
     "#ib2 { display: inline-block; padding: 2px; } #q { width: 120px; } #s { display: inline-block; width: 50px; height: 10px; margin: 3px; }",
     '<div id="p">text <span id="ib"></span> more <span id="ib2">in</span></div>'
     '<div id="q"><span id="s"></span><span id="s2" style="display: inline-block; width: 50px; height: 10px;"></span>'
     '<span id="s3" style="display: inline-block; width: 50px; height: 10px;"></span></div>'),
    ("white_space_modes",
     "#a { width: 80px; white-space: pre-wrap; } #b { width: 80px; white-space: pre-line; } #c { width: 50px; letter-spacing: 3px; }"
     "#d { width: 90px; text-transform: capitalize; } #e { width: 45px; } #f { width: 100px; text-align: center; }",
     '<div id="a">keep  these   spaces and wrap them</div>'
     '<div id="b">collapse   these\nbut keep breaks</div>'
     '<div id="c">wide letters go</div>'
     '<div id="d">every word capital</div>'
     '<div id="e">unbreakablelongword next</div>'
     '<div id="f"><span id="g">centred</span> text</div>'),
    ("column_flex_minmax",
     "#c { display: flex; flex-direction: column; width: 120px; height: 150px; }"
     "#a { flex: 1; max-height: 30px; } #b { flex: 1; min-height: 70px; } #d { flex: 0 0 20px; margin-top: auto; }"
     "#e { display: flex; flex-direction: column; width: 100px; min-height: 80px; } #f { flex: 1; } #g { height: 10px; }"
     "#h { display: flex; width: 200px; } #i { flex: 1; position: relative; left: 10px; top: 5px; height: 10px; } #j { width: 50%; padding: 5%; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div></div>'
     '<div id="e"><div id="f"></div><div id="g"></div></div>'
     '<div id="h"><div id="i"></div><div id="j"></div></div>'),
    ("absolute_nesting",
     "#p { position: relative; width: 300px; height: 200px; padding: 10px; } #q { width: 100px; height: 50px; margin: 20px; }"
     "#a { position: absolute; right: 0; bottom: 0; width: 20%; height: 10%; } #b { position: absolute; left: 50%; top: 50%; width: 40px; height: 20px; }"
     "#c { position: absolute; top: 5px; left: 5px; right: 5px; height: 30%; padding: 3px; }"
     "#d { position: absolute; left: 10px; top: 10px; } #e { width: 33px; height: 7px; }",
     '<div id="p"><div id="q"><div id="a"></div><div id="b"></div></div><div id="c"></div><div id="d"><div id="e"></div></div></div>'),
    ("nested_scroll",
     "#s { width: 200px; height: 100px; overflow: auto; padding: 5px; }"
     "#t { height: 300px; } #u { width: 150px; height: 80px; overflow: auto; margin-top: 10px; }"
     "#v { height: 50px; } #w { height: 60px; }"
     "#h { width: 120px; height: 60px; overflow: scroll; } #hi { width: 400px; height: 10px; }"
     "#x { width: 100px; height: 50px; overflow: auto; } #xi { height: 20px; }",
     '<div id="s"><div id="t"></div><div id="u"><div id="v"></div><div id="w"></div></div></div>'
     '<div id="h"><div id="hi"></div></div>'
     '<div id="x"><div id="xi"></div></div>'),
    ("block_min_height_margins",
     "#p { min-height: 50px; } #p1 { height: 10px; margin-bottom: 20px; } #n { height: 5px; }"
     "#q { min-height: 5px; } #q1 { height: 10px; margin-bottom: 8px; } #m { height: 5px; }",
     '<div id="p"><div id="p1"></div></div><div id="n"></div><div id="q"><div id="q1"></div></div><div id="m"></div>'),
    ("block_min_max_height_part_margins",
     "#m { min-height: 30px; } #m1 { height: 10px; margin-bottom: 25px; } #s { height: 5px; }"
     "#x { max-height: 6px; } #x1 { height: 10px; margin-bottom: 7px; } #t { height: 5px; }",
     '<div id="m"><div id="m1"></div></div><div id="s"></div><div id="x"><div id="x1"></div></div><div id="t"></div>'),
    ("flex_number_basis",
     "#c { display: flex; flex-direction: column; width: 100px; } #a { flex: 1; } #a1 { height: 30px; } #b { flex: 2; }"
     "#r { display: flex; width: 200px; height: 20px; } #x { flex: 1; } #y { flex: 1; width: 150px; }",
     '<div id="c"><div id="a"><div id="a1"></div></div><div id="b">text</div></div>'
     '<div id="r"><div id="x">some text</div><div id="y"></div></div>'),
    ("flex_negative_free_space",
     ".row { display: flex; width: 50px; height: 10px; } .row div { width: 40px; height: 10px; flex-shrink: 0; }"
     "#r1 { justify-content: space-around; } #r2 { justify-content: space-evenly; } #r3 { justify-content: space-between; }"
     "#r4 { justify-content: center; }",
     '<div class="row" id="r1"><div id="a1"></div><div id="b1"></div></div>'
     '<div class="row" id="r2"><div id="a2"></div><div id="b2"></div></div>'
     '<div class="row" id="r3"><div id="a3"></div><div id="b3"></div></div>'
     '<div class="row" id="r4"><div id="a4"></div><div id="b4"></div></div>'),
    ("flex_reverse_margins",
     "#r { display: flex; flex-direction: row-reverse; width: 200px; height: 20px; }"
     "#a { width: 30px; margin-left: 10px; margin-right: 4px; } #b { width: 30px; margin-right: auto; }"
     "#c { display: flex; flex-direction: column-reverse; width: 50px; height: 100px; }"
     "#d { height: 10px; margin-top: 7px; margin-bottom: 3px; } #e { height: 10px; margin-bottom: auto; }",
     '<div id="r"><div id="a"></div><div id="b"></div></div><div id="c"><div id="d"></div><div id="e"></div></div>'),
    ("absolute_static_inline",
     "#p { position: relative; width: 300px; } #a { position: absolute; width: 5px; height: 5px; }"
     "#b { position: absolute; display: inline-block; width: 6px; height: 6px; } #c { position: absolute; width: 7px; height: 7px; }",
     '<div id="p">some text <span id="a"></span>more<span id="b"></span> end<div id="c"></div> after</div>'),
    ("absolute_static_after_trailing_space",
     ".p { position: relative; width: 300px; } .p span { position: absolute; width: 5px; height: 5px; }"
     "#q { text-align: right; } #r { text-align: center; } #w { width: 60px; }",
     '<div class="p">label <span id="a"></span></div>'
     '<div class="p" id="q">label <span id="b"></span></div>'
     '<div class="p" id="r">label <span id="c"></span></div>'
     '<div class="p">label<span id="d"></span> </div>'
     '<div class="p" id="w">first line <span id="e"></span>second</div>'),
    ("scroll_absolute_overflow",
     "#s { position: relative; width: 100px; height: 50px; overflow: auto; }"
     "#a { position: absolute; top: 80px; left: 10px; width: 20px; height: 30px; }"
     "#t { position: relative; width: 100px; height: 50px; overflow: auto; padding: 4px; } #t1 { height: 10px; }"
     "#b { position: absolute; left: 150px; top: 5px; width: 10px; height: 10px; }",
     '<div id="s"><div id="a"></div></div><div id="t"><div id="t1"></div><div id="b"></div></div>'),
    ("pre_tabs",
     "#e { white-space: pre; } #f { white-space: pre-wrap; width: 300px; } .t { display: inline-block; }",
     '<div id="e"><span id="a" class="t">a\tb</span>\n<span id="b" class="t">abc\tdefghijk\tl</span></div>'
     '<div id="f"><span id="c" class="t">\tx</span></div>'),
    ("inline_box_edges",
     "#p { width: 300px; } #s { padding: 0 5px; margin-left: 3px; border-left: 2px solid #000; } #t { margin-right: 10px; padding-right: 4px; }",
     '<div id="p"><span id="s">ab</span>cd<span id="t">ef</span><span id="u">gh</span></div>'),
    ("baselines",
     "#p { width: 400px; } #f { display: inline-flex; } #f1 { padding-top: 10px; } #g { display: inline-flex; flex-direction: column; }"
     "#o { display: inline-block; overflow: hidden; width: 20px; height: 30px; margin-bottom: 4px; }"
     "#v { display: inline-block; width: 20px; }",
     '<div id="p">ab <span id="f"><span id="f1">x</span><span id="f2">y</span></span> cd <span id="g"><span id="g1">z</span><span id="g2">w</span></span>'
     ' <span id="o">o</span> <span id="v">v</span></div>'),
    ("align_self_and_fixed",
     "#c { display: flex; width: 200px; height: 50px; align-items: flex-start; } #a { width: 20px; height: 10px; align-self: flex-end; }"
     "#b { width: 20px; align-self: stretch; } #d { width: 20px; height: 10px; align-self: center; } #e { width: 20px; height: 10px; }"
     "#p { position: relative; left: 30px; top: 40px; width: 100px; height: 100px; }"
     "#f { position: fixed; left: 10px; top: 20px; width: 15px; height: 15px; } #g { position: fixed; width: 5px; height: 5px; }",
     '<div id="c"><div id="a"></div><div id="b"></div><div id="d"></div><div id="e"></div></div>'
     '<div id="p"><div id="f"></div><div id="q">text</div><div id="g"></div></div>'),
    ("flex_definite_item_heights",
     "#r { display: flex; width: 200px; } #a { width: 50px; } #a1 { height: 20px; } #b { width: 50px; }"
     "#b1 { position: relative; top: 50%; height: 6px; } #b2 { height: 20px; }"
     "#c { display: flex; flex-direction: column; width: 100px; height: 100px; } #d { } #d1 { height: 50%; } #d2 { height: 20px; }"
     "#e { height: 10px; }",
     '<div id="r"><div id="a"><div id="a1"></div></div><div id="b"><div id="b1"></div><div id="b2"></div></div></div>'
     '<div id="c"><div id="d"><div id="d1"></div><div id="d2"></div></div><div id="e"></div></div>'),
    ("border_width_snapping",
     "#a { width: 50px; height: 10px; border: 0.4px solid #000; }"
     "#b { width: 50px; height: 10px; border: 1px solid #000; border-width: 2.7px 1.5px 1.99px 0.01px; } #b1 { height: 4px; }"
     "#c { display: flex; width: 100px; } #d { flex: 1; height: 8px; border-bottom: 1.1px solid #000; }"
     "#e { flex: 1; height: 8px; border: none; }"
     "#f { width: 30px; height: 10px; box-sizing: border-box; border: 0.5px solid #000; } #f1 { height: 2px; }",
     '<div id="a"></div><div id="b"><div id="b1"></div></div><div id="c"><div id="d"></div><div id="e"></div></div>'
     '<div id="f"><div id="f1"></div></div>'),
]

JS = r"""
<script>
const out = {boxes: [], scrolls: [], font: {}};
for (const e of document.querySelectorAll('body [id]')) {
  if (e.id === 'probe' || e.id === 'mark' || e.id === 'result') continue;
  const r = e.getBoundingClientRect();
  out.boxes.push([e.id, r.x, r.y, r.width, r.height]);
  const cs = getComputedStyle(e);
  if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible')
    out.scrolls.push([e.id, e.scrollWidth, e.scrollHeight, e.clientWidth, e.clientHeight]);
}
const probe = document.getElementById('probe');
if (probe) {
  const p = probe.getBoundingClientRect(), m = document.getElementById('mark').getBoundingClientRect();
  out.font = {advance: p.width / 100, height: p.height, ascent: m.top - p.top};
}
const pre = document.createElement('pre');
pre.id = 'result';
pre.textContent = 'RESULT' + JSON.stringify(out) + 'END';
document.body.appendChild(pre);
</script>
"""


def html_page(rcss, rml):
    return ("<!DOCTYPE html><html><head><style>" + PRELUDE + BROWSER_ONLY + rcss +
            "</style></head><body>" + rml + JS + "</body></html>")


def run_chromium(chromium, path, profile, extra=()):
    cmd = [chromium, *extra, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile, "--window-size=800,600",
           "--force-device-scale-factor=1", "--dump-dom", "file://" + path]
    dom = subprocess.run(cmd, capture_output=True, text=True, timeout=60).stdout
    text = dom[dom.index('<pre id="result">') + len('<pre id="result">'):]
    text = text[text.index("RESULT") + len("RESULT"):text.index("END</pre>")]
    return json.loads(text.replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"))


def cpp_string(s):
    return 'R"RCSS(' + s + ')RCSS"'


def main():
    chromium = sys.argv[1] if len(sys.argv) > 1 else "chromium"
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "profile")
        os.mkdir(profile)
        # Font measurements of the monospace face at the cases' size.
        probe_rml = ('<div style="line-height: normal"><span id="probe">' + "x" * 100 +
                     '</span><span id="mark" style="display: inline-block; width: 1px; height: 0"></span></div>')
        path = os.path.join(tmp, "font.html")
        with open(path, "w") as f:
            f.write(html_page("", probe_rml))
        font = run_chromium(chromium, path, profile)["font"]
        results = []
        for name, rcss, rml in CASES:
            path = os.path.join(tmp, name + ".html")
            with open(path, "w") as f:
                f.write(html_page(rcss, rml))
            results.append((name, rcss, rml, run_chromium(chromium, path, profile)))
    version = subprocess.run([chromium, "--version"], capture_output=True, text=True).stdout.strip()
    lines = ["// Generated by browser/make_layout_cases.py with " + version + "; do not edit by hand.",
             "// Each case: RCSS, markup, then the border boxes (x, y, width, height) and the scroll",
             "// containers' (scroll width, scroll height, client width, client height) the browser gave.",
             "constexpr const char* kLayoutPrelude = " + cpp_string(PRELUDE) + ";",
             "constexpr float kFontAdvance = %.6ff, kFontHeight = %.6ff, kFontAscent = %.6ff;"
             % (font["advance"], font["height"], font["ascent"]),
             "const LayoutCase kLayoutCases[] = {"]
    for name, rcss, rml, res in results:
        boxes = ", ".join('{"%s", %.4ff, %.4ff, %.4ff, %.4ff}' % tuple(b) for b in res["boxes"])
        scrolls = ", ".join('{"%s", %.4ff, %.4ff, %.4ff, %.4ff}' % tuple(s) for s in res["scrolls"])
        lines.append('    {"%s", %s,\n     %s,\n     {%s},\n     {%s}},' % (name, cpp_string(rcss), cpp_string(rml), boxes, scrolls))
    lines.append("};")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", OUT, "with", len(results), "cases")


# Text cases: a paragraph broken into lines at a width with a real font, compared by line
# count and line widths. The same font files are named by path on both sides.
TEXT_OUT = os.path.join(HERE, "..", "text_cases.inc")
TEXT_PARAGRAPH = ("The quick brown fox jumps over the lazy dog while seven wizards quietly judge "
                  "boxing matches; meanwhile, jovial packers of liquor jugs hum along. "
                  "Waltz, nymph, for quick jigs vex Bud! Sphinx of black quartz, judge my vow. "
                  "How vexingly quick daft zebras jump through fifty-two amazing hoops today.")
TEXT_CASES = [
    # name, font file, family, size px, width px, line-height px
    ("dejavu_sans_14", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", 14, 300, 20),
    ("dejavu_sans_11", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", 11, 180, 16),
    ("dejavu_serif_17", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "DejaVu Serif", 17, 260, 24),
    ("dejavu_serif_13", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "DejaVu Serif", 13, 410, 18),
    ("noto_sans_15", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Noto Sans", 15, 330, 21),
    ("noto_serif_17", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", "Noto Serif", 17, 260, 24),
]
TEXT_JS = """
<pre id="result"></pre>
<script>
document.fonts.ready.then(() => {
const t = document.getElementById("p").firstChild;
const r = document.createRange();
r.selectNodeContents(t);
const lines = new Map();
for (const rect of r.getClientRects()) {
  const key = Math.round(rect.top);
  const l = lines.get(key) || {left: rect.left, right: rect.right};
  l.left = Math.min(l.left, rect.left); l.right = Math.max(l.right, rect.right);
  lines.set(key, l);
}
const widths = [...lines.keys()].sort((a, b) => a - b).map(k => lines.get(k).right - lines.get(k).left);
document.getElementById("result").textContent = "RESULT" + JSON.stringify(widths) + "END";
});
</script>
"""


def text_page(font_file, family, size, width, line_height):
    # The font travels inside the page: a file:// font would be refused as cross-origin.
    import base64
    with open(font_file, "rb") as f:
        data = base64.b64encode(f.read()).decode()
    return ("<!DOCTYPE html><html><head><style>@font-face { font-family: \"Case\"; "
            "src: url(data:font/ttf;base64," + data + ") format(\"truetype\"); }"
            "html, body { margin: 0; padding: 0; } #p { font-family: \"Case\"; font-size: %dpx; width: %dpx; "
            "line-height: %dpx; margin: 0; }</style></head><body><p id=\"p\">" % (size, width, line_height) +
            TEXT_PARAGRAPH + "</p>" + TEXT_JS + "</body></html>")


def main_text(chromium):
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "profile")
        os.mkdir(profile)
        for name, font_file, family, size, width, line_height in TEXT_CASES:
            path = os.path.join(tmp, name + ".html")
            with open(path, "w") as f:
                f.write(text_page(font_file, family, size, width, line_height))
            # Virtual time lets the page's font load before the lines are measured.
            results.append((name, font_file, family, size, width, line_height,
                            run_chromium(chromium, path, profile, ["--virtual-time-budget=5000"])))
    version = subprocess.run([chromium, "--version"], capture_output=True, text=True).stdout.strip()
    lines = ["// Generated by browser/make_layout_cases.py --text with " + version + "; do not edit by hand.",
             "// Each case: font file, family, size, width and line height, then the widths of the",
             "// lines the browser broke the paragraph into.",
             "constexpr const char* kTextParagraph = \"" + TEXT_PARAGRAPH + "\";",
             "const TextCase kTextCases[] = {"]
    for name, font_file, family, size, width, line_height, widths in results:
        lines.append('    {"%s", "%s", "%s", %d, %d, %d, {%s}},' % (name, font_file, family, size, width, line_height,
                                                               ", ".join("%.4ff" % w for w in widths)))
    lines.append("};")
    with open(TEXT_OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", TEXT_OUT, "with", len(results), "cases")


if __name__ == "__main__":
    if "--text" in sys.argv:
        args = [a for a in sys.argv[1:] if a != "--text"]
        main_text(args[0] if args else "chromium")
    else:
        main()
